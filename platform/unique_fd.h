// A descriptor that closes itself.
#pragma once

#include <utility>

#include "platform/native_files.h"

namespace tarvelin {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    // Closes it now; false when the system reports an error, which for a file written to may be
    // the first word of a failed write.
    bool Close() { return fd_ < 0 || CloseDescriptor(std::exchange(fd_, -1)); }
    bool valid() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            CloseDescriptor(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace tarvelin
