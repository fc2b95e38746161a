// Short texts kept for as long as their owner lives, packed in large blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvelin {

// With a million groups, a string apiece for their keys and paths costs a heap block and its
// header each, and twice the memory while the vector of them grows; here a text costs its bytes.
class TextStore {
public:
    // A copy of `text` that stays where it is, followed by a NUL so that it may be passed to the
    // system as a C string.
    std::string_view Keep(std::string_view text) {
        const std::size_t size = text.size() + 1;
        if (blocks_.empty() || kBlockBytes - used_ < size) {
            blocks_.emplace_back(new char[std::max(kBlockBytes, size)]);
            used_ = 0;
        }
        char* copy = blocks_.back().get() + used_;
        std::copy_n(text.data(), text.size(), copy);
        copy[text.size()] = '\0';
        // A text longer than a block has a block of its own: the next text starts a new one.
        used_ = size > kBlockBytes ? kBlockBytes : used_ + size;
        return {copy, text.size()};
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
};

}  // namespace tarvelin
