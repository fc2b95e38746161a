#include "old_outputs.h"

#include <string>
#include <vector>

#include "common/utf16.h"
#include "native_files.h"
#include "paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarvelin {
namespace {

// The names an earlier run can have written: prefix, anything, suffix.
struct OutputPattern {
    std::string prefix;
    std::string suffix;
};

#ifdef _WIN32

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Windows matches names without regard to case, and its own wildcard search would read "*" and
// "?" in the base as wildcards, so the search lists everything and the test is done here.
bool Matches(std::wstring_view name, std::wstring_view prefix, std::wstring_view suffix) {
    return name.size() >= prefix.size() + suffix.size() &&
           EqualsIgnoringCase(name.substr(0, prefix.size()), prefix) &&
           EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

bool DeleteMatches(const std::string& directory, const OutputPattern& pattern) {
    std::wstring folder = ExtendedLengthPath(Widen(directory.empty() ? "." : directory));
    if (folder.empty())
        return false;
    if (!folder.ends_with(L'\\'))
        folder += L'\\';
    const std::wstring prefix = Widen(pattern.prefix);
    const std::wstring suffix = Widen(pattern.suffix);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    constexpr DWORD kSkipped =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    std::vector<std::wstring> doomed;
    do {
        if ((found.dwFileAttributes & kSkipped) == 0 && Matches(found.cFileName, prefix, suffix))
            doomed.push_back(folder + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& path : doomed) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only files go too
        DeleteFileW(path.c_str());
    }
    return true;
}

#else

bool Matches(std::string_view name, const OutputPattern& pattern) {
    return name.size() >= pattern.prefix.size() + pattern.suffix.size() &&
           name.starts_with(pattern.prefix) && name.ends_with(pattern.suffix);
}

// Directories, FIFOs, sockets and devices are never group files.
bool IsDeletable(DIR* dir, const dirent& entry) {
    if (entry.d_type == DT_REG || entry.d_type == DT_LNK)
        return true;
    if (entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status;
    return ::fstatat(dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode));
}

bool DeleteMatches(const std::string& directory, const OutputPattern& pattern) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return false;
    // Names are gathered first: removing entries while reading a directory may skip others.
    std::vector<std::string> doomed;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (Matches(entry->d_name, pattern) && IsDeletable(dir, *entry)) {
            doomed.emplace_back(entry->d_name);
        }
    }
    const bool searched = errno == 0;
    for (const std::string& name : doomed)
        ::unlinkat(dirfd(dir), name.c_str(), 0);
    ::closedir(dir);
    return searched;
}

#endif

}  // namespace

bool DeleteOldOutputs(std::string_view base, std::string_view extension) {
    const SplitPath split = SplitAtFileName(base);
    const OutputPattern pattern{std::string(split.fileName) + "-", "." + std::string(extension)};
    return DeleteMatches(std::string(split.directory), pattern);
}

}  // namespace tarvelin
