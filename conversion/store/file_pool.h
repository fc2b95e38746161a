// The group files held open at once: at most kMaxOpenFiles, whatever the number of groups, the
// least recently used closed first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/unique_handle.h"

namespace tarvelin {

class FilePool {
public:
    static constexpr std::size_t kMaxOpenFiles = 64;

    FilePool() = default;
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;
    // What is still open closes with the pool, errors unheard: a caller that cares closes them
    // first.

    // The group's file, marked as just used, or kNoHandle when it is closed.
    NativeHandle Use(std::size_t group);
    void Add(std::size_t group, UniqueHandle file);
    bool empty() const { return open_.empty(); }
    bool Full() const { return open_.size() >= kMaxOpenFiles; }
    // The group used least recently, and the one opened last; the pool must not be empty.
    std::size_t LeastRecentlyUsed() const;
    std::size_t Last() const { return open_.back().group; }
    // Closes the group's file; answers 0, or the error that may have lost its data.
    int Close(std::size_t group);

private:
    struct Open {
        std::size_t group;
        UniqueHandle file;
        std::uint64_t lastUse;
    };
    std::vector<Open> open_;
    std::uint64_t clock_ = 0;
};

}  // namespace tarvelin
