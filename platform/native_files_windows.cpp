// The file system through the Windows API and its C runtime.
#include "platform/native_files_windows.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/native_files.h"
#include "platform/utf16.h"

namespace tarvelin {

namespace {

// The runtime's flags for `flags`, in binary mode and not inherited: links, FIFOs and terminals
// are none of its business.
int SystemFlags(OpenFlags flags) {
    int system = Holds(flags, OpenFlags::ReadWrite)   ? _O_RDWR
                 : Holds(flags, OpenFlags::WriteOnly) ? _O_WRONLY
                                                      : _O_RDONLY;
    constexpr struct {
        OpenFlags flag;
        int system;
    } kFlags[] = {{OpenFlags::Create, _O_CREAT},
                  {OpenFlags::Exclusive, _O_EXCL},
                  {OpenFlags::Append, _O_APPEND},
                  {OpenFlags::Truncate, _O_TRUNC}};
    for (const auto& [flag, bit] : kFlags)
        if (Holds(flags, flag))
            system |= bit;
    return system | _O_BINARY | _O_NOINHERIT;
}

}  // namespace

int ErrnoOf(unsigned long error, int otherwise) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return otherwise;
    }
}

Status SystemError(int otherwise, std::string path) {
    return Status(ErrnoOf(GetLastError(), otherwise), std::move(path));
}

Result<UniqueFd> OpenSpillFile(const std::string& directory) {
    // A name of our own, made anew until one is free; Windows removes the file once closed.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const bool separated = directory.ends_with('\\') || directory.ends_with('/');
        const std::string name = directory + (separated ? "" : "\\") + ".tarvelin-spill-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64() + attempt);
        const std::wstring wide = ExtendedLengthPath(Widen(name));
        const int fd = ::_wopen(
            wide.c_str(),
            _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED,
            _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            // Sparse, so that the space of lines already written out can be given back.
            DWORD returned;
            DeviceIoControl(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), FSCTL_SET_SPARSE, nullptr,
                            0, nullptr, 0, &returned, nullptr);
        }
        if (fd >= 0 || errno != EEXIST)
            return Opened(fd, directory);
    }
    return Status(EEXIST, directory);
}

void GiveBackSpace(int fd, std::uint64_t offset, std::uint64_t size) {
    FILE_ZERO_DATA_INFORMATION range;
    range.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
    range.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(offset + size);
    DWORD returned;
    DeviceIoControl(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), FSCTL_SET_ZERO_DATA, &range,
                    sizeof range, nullptr, 0, &returned, nullptr);
}

Status SyncFile(int fd) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))))
        return {};
    return SystemError(EIO);
}

Status TruncateTo(int fd, std::uint64_t size) {
    const auto end = static_cast<__int64>(size);
    if (const errno_t error = ::_chsize_s(fd, end); error != 0)
        return Status(error, {});
    if (::_lseeki64(fd, end, SEEK_SET) != end)
        return RuntimeError();
    return {};
}

std::uint64_t FileSize(int fd) {
    // fstat's size has 32 bits here: past 2 GiB it is wrong. _filelengthi64 would seek to the end
    // and back, under the feet of a thread reading the same descriptor.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &size) || size.QuadPart < 0)
        return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

Status RemoveFile(const std::string& path) {
    const std::wstring wide = ExtendedLengthPath(Widen(path));
    // Read-only files go too; a link's attributes are its target's to change.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // Opened without following a link, so that the link goes and never its target.
    const HANDLE handle = CreateFileW(
        wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return SystemError(EACCES, path);
    CloseHandle(handle);
    return {};
}

namespace {

// The path the system resolves an open file or folder to, in upper case, or empty.
std::wstring FinalPath(const std::wstring& path) {
    const HANDLE handle = CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::wstring final(MAX_PATH, L'\0');
    DWORD size =
        GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (size >= final.size()) {
        final.resize(size);
        size = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    CloseHandle(handle);
    final.resize(size < final.size() ? size : 0);
    CharUpperBuffW(final.data(), static_cast<DWORD>(final.size()));
    return final;
}

}  // namespace

bool IsLinkedElsewhere(const std::string& path) {
    const std::wstring wide = ExtendedLengthPath(Widen(path));
    const std::size_t separator = wide.find_last_of(L"\\/");
    if (wide.empty() || separator == std::wstring::npos)
        return false;
    const std::wstring file = FinalPath(wide);
    const std::wstring folder = FinalPath(wide.substr(0, separator + 1));
    if (file.empty() || folder.empty())
        return false;
    std::wstring expected =
        folder + (folder.ends_with(L'\\') ? L"" : L"\\") + wide.substr(separator + 1);
    CharUpperBuffW(expected.data(), static_cast<DWORD>(expected.size()));
    return file != expected;
}

bool HeldByAnotherProgram(const std::string& path) {
    const HANDLE handle =
        CreateFileW(ExtendedLengthPath(Widen(path)).c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

Result<std::size_t> ReadNext(int fd, char* bytes, std::size_t size) {
    const int count =
        ::_read(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
    if (count < 0)
        return RuntimeError();
    return static_cast<std::size_t>(count);
}

Status ReadAt(int fd, char* bytes, std::size_t size, std::uint64_t offset) {
    // As pread, the file position stays where it was: writes go on appending there.
    const __int64 position = ::_telli64(fd);
    if (position < 0 || ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return RuntimeError();
    Status read;
    while (size > 0 && read.ok()) {
        const int count =
            ::_read(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
        if (count <= 0)
            read = count < 0 ? RuntimeError() : Status(EIO, {});  // EIO: the file ends first
        bytes += std::max(count, 0);
        size -= std::max(count, 0);
    }
    if (::_lseeki64(fd, position, SEEK_SET) < 0 && read.ok())
        return RuntimeError();
    return read;
}

Status WriteAll(int fd, std::span<const std::string_view> pieces, std::uint64_t& written) {
    std::uint64_t skip = written;
    for (std::string_view piece : pieces) {
        const std::size_t skipped =
            static_cast<std::size_t>(std::min<std::uint64_t>(skip, piece.size()));
        skip -= skipped;
        piece.remove_prefix(skipped);
        while (!piece.empty()) {
            const int count =
                ::_write(fd, piece.data(),
                         static_cast<unsigned>(std::min<std::size_t>(piece.size(), 1 << 30)));
            if (count < 0)
                return RuntimeError();
            if (count == 0)
                return Status(EIO, {});  // a write that takes nothing
            piece.remove_prefix(count);
            written += count;
        }
    }
    return {};
}

Result<UniqueFd> OpenPath(const std::string& path, OpenFlags flags, int mode) {
    const std::wstring wide = ExtendedLengthPath(Widen(path));
    if (wide.empty())
        return Status(ENOENT, path);
    const int fd = ::_wopen(wide.c_str(), SystemFlags(flags), mode);
    if (fd >= 0)
        return UniqueFd(fd);
    // The runtime folds some of the system's errors into ENOENT or EINVAL: their causes differ.
    const int runtimeError = errno;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        // What Windows answers for a folder too.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return Status(EISDIR, path);
    }
    return Status(ErrnoOf(error, runtimeError != 0 ? runtimeError : EIO), path);
}

Result<UniqueFd> OpenThroughOwnLinks(const std::string& path, OpenFlags flags, int mode) {
    return OpenPath(path, flags, mode);
}

Status CloseDescriptor(int fd) {
    return ::_close(fd) == 0 ? Status() : RuntimeError();
}

// Windows leaves st_ino zero: the file index stands in.
Result<FileStatus> StatusOf(int fd) {
    struct _stat64 status;
    if (::_fstat64(fd, &status) != 0)
        return RuntimeError();
    FileStatus seen{(status.st_mode & _S_IFMT) == _S_IFREG   ? FileStatus::Kind::File
                    : (status.st_mode & _S_IFMT) == _S_IFDIR ? FileStatus::Kind::Folder
                                                             : FileStatus::Kind::Other,
                    static_cast<std::uint64_t>(status.st_size), std::nullopt, 0};
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) {
        seen.identity =
            FileIdentity{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
        seen.links = info.nNumberOfLinks;
    }
    return seen;
}

bool NamesFile(const std::string& path, const FileIdentity& identity) {
    const Result<UniqueFd> file = OpenPath(path, OpenFlags::ReadOnly);
    if (!file.ok())
        return false;
    const Result<FileStatus> status = StatusOf(file->get());
    return status.ok() && status->identity == identity;
}

MachineLimits ReadMachineLimits() {
    // A job object's limits are not read: Windows has no per-process address-space limit, and a
    // process's threads reserve their stacks only.
    MachineLimits limits;
    limits.cores = std::max(std::thread::hardware_concurrency(), 1u);
    return limits;
}

void LimitAllocatorArenas(unsigned) {}

void* AllocateLargeBlock(std::size_t size) {
    return std::malloc(size);
}

std::optional<std::uint64_t> OpenFilesLimit() {
    return std::nullopt;
}

}  // namespace tarvelin
