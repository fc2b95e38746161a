// What only the POSIX half of the platform layer shares between its files.
#pragma once

#include <cerrno>

#include "platform/open_flags.h"

namespace tarvelin {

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
