// Lines of a group file gathered in memory, as the file will hold them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "conversion/line_layout.h"

namespace tarvelin {

// A growing byte buffer that a line is formatted straight into: a record's fields are a few
// bytes each, and appending them one by one to a string costs a call and a check apiece.
class LineBuffer {
public:
    std::string_view view() const { return {bytes_.get(), size_}; }
    std::size_t size() const { return size_; }
    void Clear() { size_ = 0; }

    // Appends the line "first;second" and its line break.
    void AppendLine(std::string_view first, std::string_view second) {
        const std::size_t length = LineLength(first, second);
        if (capacity_ - size_ < length)
            Grow(length);
        LayOutLine(bytes_.get() + size_, first, second);
        size_ += length;
    }

private:
    void Grow(std::size_t length) {
        const std::size_t capacity = std::max({size_ + length, 2 * capacity_, std::size_t{64}});
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (size_ != 0)
            std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarvelin
