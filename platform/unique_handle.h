// An open file or folder of the system, owned: a descriptor on POSIX systems, a HANDLE on
// Windows, closed with its owner.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/status.h"

namespace tarvelin {

// The system's own value for an open file or folder, wide enough for a descriptor and a HANDLE.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;  // also Windows' INVALID_HANDLE_VALUE

// Closes the handle; a failure, for a file written to, may be the first word of a failed write
// (network file systems).
Status CloseHandleOf(NativeHandle handle);

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(NativeHandle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, kNoHandle)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.handle_, kNoHandle));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    NativeHandle get() const { return handle_; }
    // Closes it now, telling what CloseHandleOf tells.
    Status Close() { return valid() ? CloseHandleOf(std::exchange(handle_, kNoHandle)) : Status(); }
    bool valid() const { return handle_ != kNoHandle; }
    void Reset(NativeHandle handle = kNoHandle) {
        if (valid())
            static_cast<void>(CloseHandleOf(handle_));
        handle_ = handle;
    }

private:
    NativeHandle handle_ = kNoHandle;
};

}  // namespace tarvelin
