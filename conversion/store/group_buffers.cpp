#include "conversion/store/group_buffers.h"

#include <cstring>
#include <new>

#include "platform/native_files.h"

namespace tarvelin {

std::string_view GroupBuffers::Fill(std::size_t group, std::string_view lines) {
    if (!block_) {
        block_.reset(static_cast<char*>(AllocateLargeBlock(sizes_.size() * kBufferBytes)));
        if (!block_)
            throw std::bad_alloc();
    }
    std::size_t& size = sizes_[group];
    const std::size_t room = kBufferBytes - size;
    std::size_t taken = lines.size();
    if (taken > room) {
        // Up to the last line break that fits: a buffer holds whole lines only, so that a file
        // whose write fails can be cut back to its last whole line.
        const std::size_t lineBreak = lines.substr(0, room).rfind('\n');
        taken = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    }
    if (taken != 0)
        std::memcpy(BufferOf(group) + size, lines.data(), taken);
    size += taken;
    return lines.substr(taken);
}

void GroupBuffers::Release() {
    block_.reset();
    sizes_.clear();
    sizes_.shrink_to_fit();
}

}  // namespace tarvelin
