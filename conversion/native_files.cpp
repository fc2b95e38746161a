/*
 * Opens a path through the platform's own call, returning a descriptor, or -1 with errno set.
 */
#include "native_files.h"

#include <fcntl.h>

#include <cerrno>

#include "common/utf16.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarvelin {

#ifdef _WIN32

int OpenPath(const std::string& path, int flags, int mode) {
    const std::wstring wide = ExtendedLengthPath(Widen(path));
    // An empty conversion result is reported like a missing file.
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NOINHERIT, like O_CLOEXEC below, keeps the descriptor from programs started later.
    return ::_wopen(wide.c_str(), flags | O_BINARY | O_NOINHERIT, mode);
}

#else

int OpenPath(const std::string& path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

#endif

}  // namespace tarvelin
