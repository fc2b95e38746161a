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

std::wstring WidePath(std::string_view path) {
    const std::wstring wide = Widen(path);
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos)
        return {};
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

int OpenPath(const std::string& path, int flags, int mode) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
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
