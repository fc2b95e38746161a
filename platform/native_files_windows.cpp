// The file system through the Windows API.
#include "platform/native_files_windows.h"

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

HANDLE Win32Handle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Other programs may read and write a file the run holds open, as they could before the
// program left the C runtime; none may delete or rename it meanwhile. No handle is inherited.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

DWORD AccessOf(OpenFlags flags) {
    return Holds(flags, OpenFlags::ReadWrite)   ? GENERIC_READ | GENERIC_WRITE
           : Holds(flags, OpenFlags::WriteOnly) ? GENERIC_WRITE
                                                : GENERIC_READ;
}

DWORD DispositionOf(OpenFlags flags) {
    if (Holds(flags, OpenFlags::Create | OpenFlags::Exclusive))
        return CREATE_NEW;
    if (Holds(flags, OpenFlags::Create | OpenFlags::Truncate))
        return CREATE_ALWAYS;
    if (Holds(flags, OpenFlags::Create))
        return OPEN_ALWAYS;
    return Holds(flags, OpenFlags::Truncate) ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// A file made without its owner's right to write is made read-only, as POSIX modes say.
DWORD AttributesOf(int mode) {
    return (mode & 0200) != 0 || mode == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

}  // namespace

int ErrnoOf(unsigned long error, int otherwise) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
            return EACCES;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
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

Result<UniqueHandle> OpenSpillFile(const std::string& directory) {
    // A name of our own, made anew until one is free; Windows removes the file once closed.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const bool separated = directory.ends_with('\\') || directory.ends_with('/');
        const std::string name = directory + (separated ? "" : "\\") + ".tarvelin-spill-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64() + attempt);
        // Shared with no one, and gone once closed, whatever ends the process.
        const HANDLE handle = CreateFileW(
            ExtendedLengthPath(Widen(name)).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
            nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Sparse, so that the space of lines already written out can be given back.
            DWORD returned;
            DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
            return UniqueHandle(reinterpret_cast<NativeHandle>(handle));
        }
        if (const DWORD error = GetLastError();
            error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return Status(ErrnoOf(error, EACCES), directory);
    }
    return Status(EEXIST, directory);
}

void GiveBackSpace(NativeHandle file, std::uint64_t offset, std::uint64_t size) {
    FILE_ZERO_DATA_INFORMATION range;
    range.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
    range.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(offset + size);
    DWORD returned;
    DeviceIoControl(Win32Handle(file), FSCTL_SET_ZERO_DATA, &range, sizeof range, nullptr, 0,
                    &returned, nullptr);
}

Status SyncFile(NativeHandle file) {
    return FlushFileBuffers(Win32Handle(file)) ? Status() : SystemError(EIO);
}

Status TruncateTo(NativeHandle file, std::uint64_t size) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(Win32Handle(file), end, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(Win32Handle(file)))
        return SystemError(EIO);
    return {};
}

std::uint64_t FileSize(NativeHandle file) {
    // Asked of the file, not found by seeking to the end and back under the feet of a thread
    // reading it.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Win32Handle(file), &size) || size.QuadPart < 0)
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

namespace {

// At most what one call reads or writes: a DWORD's count, in round figures.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

}  // namespace

Result<std::size_t> ReadNext(NativeHandle file, char* bytes, std::size_t size) {
    DWORD count = 0;
    if (!ReadFile(Win32Handle(file), bytes, static_cast<DWORD>(std::min(size, kMostAtOnce)), &count,
                  nullptr))
        return SystemError(EIO);
    return static_cast<std::size_t>(count);
}

Status ReadAt(NativeHandle file, char* bytes, std::size_t size, std::uint64_t offset) {
    // As pread, the file position stays where it was, for the writes that go on there; a read at
    // an offset moves it on a handle opened for one caller at a time.
    const HANDLE handle = Win32Handle(file);
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
        return SystemError(EIO);
    Status read;
    while (size > 0 && read.ok()) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD count = 0;
        if (!ReadFile(handle, bytes, static_cast<DWORD>(std::min(size, kMostAtOnce)), &count, &at))
            read = GetLastError() == ERROR_HANDLE_EOF ? Status(EIO, {}) : SystemError(EIO);
        else if (count == 0)
            read = Status(EIO, {});  // the file is shorter than what was written to it
        bytes += count;
        size -= count;
        offset += count;
    }
    if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && read.ok())
        return SystemError(EIO);
    return read;
}

Status WriteAll(NativeHandle file, std::span<const std::string_view> pieces,
                std::uint64_t& written) {
    std::uint64_t skip = written;
    for (std::string_view piece : pieces) {
        const std::size_t skipped =
            static_cast<std::size_t>(std::min<std::uint64_t>(skip, piece.size()));
        skip -= skipped;
        piece.remove_prefix(skipped);
        while (!piece.empty()) {
            DWORD count = 0;
            if (!WriteFile(Win32Handle(file), piece.data(),
                           static_cast<DWORD>(std::min(piece.size(), kMostAtOnce)), &count,
                           nullptr))
                return SystemError(EIO);
            if (count == 0)
                return Status(EIO, {});  // a write that takes nothing
            piece.remove_prefix(count);
            written += count;
        }
    }
    return {};
}

Result<UniqueHandle> OpenPath(const std::string& path, OpenFlags flags, int mode) {
    const std::wstring wide = ExtendedLengthPath(Widen(path));
    if (wide.empty())
        return Status(ENOENT, path);
    const HANDLE handle = CreateFileW(wide.c_str(), AccessOf(flags), kShareReadWrite, nullptr,
                                      DispositionOf(flags), AttributesOf(mode), nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        // Writes go on from the end of the file as it was opened: a file is written through one
        // handle at a time.
        if (Holds(flags, OpenFlags::Append) &&
            !SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_END)) {
            const Status failed = SystemError(EIO, path);
            CloseHandle(handle);
            return failed;
        }
        return UniqueHandle(reinterpret_cast<NativeHandle>(handle));
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        // What Windows answers for a folder too.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return Status(EISDIR, path);
    }
    return Status(ErrnoOf(error, EINVAL), path);
}

Result<UniqueHandle> OpenThroughOwnLinks(const std::string& path, OpenFlags flags, int mode) {
    return OpenPath(path, flags, mode);
}

Status CloseHandleOf(NativeHandle handle) {
    return CloseHandle(Win32Handle(handle)) ? Status() : SystemError(EIO);
}

Result<FileStatus> StatusOf(NativeHandle file) {
    const HANDLE handle = Win32Handle(file);
    // A console, a pipe, a device: nothing a file's information tells.
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return FileStatus{FileStatus::Kind::Other, 0, std::nullopt, 0};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return SystemError(EIO);
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return FileStatus{folder ? FileStatus::Kind::Folder : FileStatus::Kind::File,
                      (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                      FileIdentity{info.dwVolumeSerialNumber,
                                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                      info.nNumberOfLinks};
}

bool NamesFile(const std::string& path, const FileIdentity& identity) {
    const Result<UniqueHandle> file = OpenPath(path, OpenFlags::ReadOnly);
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
