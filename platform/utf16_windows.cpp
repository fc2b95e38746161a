/*
 * Converts between UTF-8 and UTF-16 by asking the system for the length first, then filling a
 * string that size.
 */
#include <windows.h>

#include "platform/utf16.h"

namespace tarvelin {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    // Given an explicit length, the call counts no terminator; malformed bytes become U+FFFD.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(),
                        size, nullptr, nullptr);
    return narrow;
}

std::wstring ExtendedLengthPath(std::wstring_view path) {
    const std::wstring wide(path);
    // An embedded null would silently cut the path short in the calls below.
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos)
        return {};
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    // The first call's size counts the terminator; this one's result does not, so the resize drops
    // it.
    full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    // \\server\share becomes \\?\UNC\server\share, its own two leading backslashes dropped.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace tarvelin
