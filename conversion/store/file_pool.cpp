/*
 * Keeps open files in a small list searched from the front, each stamped from a rising counter
 * when added or used, so the lowest stamp is the least recently used. Add makes no room itself:
 * the caller checks Full and closes one first.
 */
#include "conversion/store/file_pool.h"

#include <algorithm>

#include "platform/native_files.h"

namespace tarvelin {

NativeHandle FilePool::Use(std::size_t group) {
    for (Open& open : open_) {
        if (open.group == group) {
            open.lastUse = ++clock_;
            return open.file.get();
        }
    }
    return kNoHandle;
}

void FilePool::Add(std::size_t group, UniqueHandle file) {
    open_.push_back({group, std::move(file), ++clock_});
}

std::size_t FilePool::LeastRecentlyUsed() const {
    return std::min_element(open_.begin(), open_.end(),
                            [](const Open& a, const Open& b) { return a.lastUse < b.lastUse; })
        ->group;
}

int FilePool::Close(std::size_t group) {
    const auto open = std::find_if(open_.begin(), open_.end(),
                                   [group](const Open& o) { return o.group == group; });
    if (open == open_.end())
        return 0;
    const int error = open->file.Close().cause();
    // Erasing keeps the others in order, which Last relies on; swapping with the back would break
    // it.
    open_.erase(open);
    return error;
}

}  // namespace tarvelin
