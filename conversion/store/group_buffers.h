// A buffer of whole lines for each of a few groups, written to its file whenever it fills.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvelin {

// While a run has few groups, each keeps its lines in a buffer of its own and its file gets one
// large write per buffer, straight from the memory the lines were copied to: no log to sort, no
// second pass. The buffers are cut from one block, made at the first line; groups are numbered
// from 0.
class GroupBuffers {
public:
    static constexpr std::size_t kBufferBytes = std::size_t{128} << 10;

    // Buffers for groups 0 to `groups` - 1.
    explicit GroupBuffers(std::size_t groups) : sizes_(groups, 0) {}
    GroupBuffers(const GroupBuffers&) = delete;
    GroupBuffers& operator=(const GroupBuffers&) = delete;

    // How many groups can have a buffer.
    std::size_t groups() const { return sizes_.size(); }

    // Copies to the group's buffer the whole lines at the start of `lines` that fit, and
    // answers the rest. Throws std::bad_alloc when the block can't be made.
    std::string_view Fill(std::size_t group, std::string_view lines);
    // What the group's buffer holds: whole lines.
    std::string_view LinesOf(std::size_t group) const {
        return sizes_[group] == 0 ? std::string_view()
                                  : std::string_view(BufferOf(group), sizes_[group]);
    }
    void Empty(std::size_t group) { sizes_[group] = 0; }
    // Frees the block; no group has a buffer any more.
    void Release();

private:
    char* BufferOf(std::size_t group) const { return block_.get() + group * kBufferBytes; }

    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> block_;
    std::vector<std::size_t> sizes_;
};

}  // namespace tarvelin
