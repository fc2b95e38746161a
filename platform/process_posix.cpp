#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace tarvelin {

void OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // The lowest free descriptor is the closed one.
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) < 0)
            return;
    }
}

}  // namespace tarvelin
