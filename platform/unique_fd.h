// A descriptor that closes itself.
#pragma once

#include <utility>

#include "platform/status.h"

namespace tarvelin {

// Closes the descriptor; a failure, for a file written to, may be the first word of a failed
// write (network file systems).
Status CloseDescriptor(int fd);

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
    // Closes it now, telling what CloseDescriptor tells.
    Status Close() { return fd_ < 0 ? Status() : CloseDescriptor(std::exchange(fd_, -1)); }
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
