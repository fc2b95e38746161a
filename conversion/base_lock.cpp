#include "base_lock.h"

#include <cerrno>

#include "native_files.h"
#include "paths.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelin {

std::string BaseLock::FileName(const std::string& base) {
    const SplitPath split = SplitAtFileName(base);
    return std::string(split.directory) + "." + std::string(split.fileName) + ".tarvelin-lock";
}

#ifdef _WIN32

// A handle that shares nothing is the lock: a second open fails with a sharing violation,
// whichever process or machine tries. The system deletes the file when the handle closes,
// also when the process is killed.
BaseLock::BaseLock(const std::string& base) : path_(FileName(base)) {
    const std::wstring wide = ExtendedLengthPath(Widen(path_));
    if (wide.empty())
        return;
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        handle_ = handle;
        state_ = State::Held;
        return;
    }
    // A lock file on its way out, deleted but still open, answers "access denied".
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        state_ = State::Busy;
}

BaseLock::~BaseLock() {
    if (handle_ != nullptr)
        CloseHandle(handle_);
}

#else

// flock: the lock belongs to the open file, so two runs in one process exclude each other too,
// and network file systems that forward locks (NFS) carry it to other machines.
BaseLock::BaseLock(const std::string& base) : path_(FileName(base)) {
    // A lock file whose holder removed it after we opened it locks nothing: open it anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NOCTTY;
        // Writable where it can be (NFS locks only files open for writing); a lock file another
        // user made may be readable only, which locks as well on a local disk.
        int fd = OpenPath(path_, O_RDWR | kFlags, 0666);
        if (fd < 0 && errno == EACCES)
            fd = OpenPath(path_, O_RDONLY | kFlags, 0666);
        if (fd < 0)
            return;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            state_ = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
            ::close(fd);
            return;
        }
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            fd_ = fd;
            state_ = State::Held;
            return;
        }
        ::close(fd);
    }
}

BaseLock::~BaseLock() {
    if (fd_ < 0)
        return;
    // Removed while still locked, so that nobody locks a file that is going away.
    ::unlink(path_.c_str());
    ::close(fd_);
}

#endif

}  // namespace tarvelin
