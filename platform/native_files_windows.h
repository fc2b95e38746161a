// What only the Windows half of the platform layer shares between its files.
#pragma once

#include <cerrno>
#include <string>

#include "platform/status.h"
#include "platform/unique_fd.h"

namespace tarvelin {

// The errno value of a Windows error whose cause the messages tell apart, else `otherwise`.
int ErrnoOf(unsigned long error, int otherwise);

// What the C runtime's call just failed for, said of `path`.
inline Status RuntimeError(std::string path = {}) {
    return Status(errno != 0 ? errno : EIO, std::move(path));
}

// What the system's call just failed for (GetLastError), said of `path`.
Status SystemError(int otherwise, std::string path = {});

// `fd`, owned, or what the runtime's call that opened it failed for.
inline Result<UniqueFd> Opened(int fd, std::string path = {}) {
    if (fd < 0)
        return RuntimeError(std::move(path));
    return UniqueFd(fd);
}

}  // namespace tarvelin
