// What only the POSIX half of the platform layer shares between its files.
#pragma once

#include <cerrno>
#include <string>

#include "platform/open_flags.h"
#include "platform/status.h"
#include "platform/unique_handle.h"

namespace tarvelin {

// What the call just failed for, said of `path`.
inline Status LastError(std::string path = {}) {
    return Status(errno != 0 ? errno : EIO, std::move(path));
}

// `fd`, owned, or what the call that opened it failed for.
inline Result<UniqueHandle> Opened(int fd, std::string path = {}) {
    if (fd < 0)
        return LastError(std::move(path));
    return UniqueHandle(fd);
}

// open(2)'s flags for `flags`, O_CLOEXEC among them.
int SystemFlags(OpenFlags flags);

// `call`, a system call that answers -1 on an error, made again for as long as a signal
// interrupts it: the one place that does, so that no call fails for a signal the program handles.
template <typename Call>
auto Uninterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace tarvelin
