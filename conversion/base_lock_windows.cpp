// The lock on Windows: a file opened to share nothing.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base_lock.h"
#include "common/utf16.h"
#include "native_files.h"
#include "native_files_windows.h"

namespace tarvelin {

// A handle that shares nothing is the lock: a second open fails with a sharing violation,
// whichever process or machine tries. The system deletes the file when the handle closes,
// also when the process is killed.
BaseLock::BaseLock(const std::string&, const std::string& base) : path_(FileName(base)) {
    const std::wstring wide = ExtendedLengthPath(Widen(path_));
    if (wide.empty()) {
        error_ = ENAMETOOLONG;
        return;
    }
    // A link planted at the lock's name is never followed: deleting on close would delete its
    // target.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
         IsLinkedElsewhere(path_))) {
        error_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : ELOOP;
        return;
    }
    // A lock file on its way out, deleted but still open, answers "access denied" until its
    // holder has closed it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const HANDLE handle = CreateFileW(
            wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Held as a descriptor, so that one owned type closes it on every platform.
            lock_.Reset(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR));
            if (!lock_.valid()) {
                CloseHandle(handle);
                error_ = EMFILE;
                return;
            }
            state_ = State::Held;
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            state_ = State::Busy;
            return;
        }
        error_ = ErrnoOf(error, EACCES);
        if (error != ERROR_ACCESS_DENIED)
            return;
        Sleep(10);
    }
}

// The file goes with its handle.
BaseLock::~BaseLock() = default;

}  // namespace tarvelin
