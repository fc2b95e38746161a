// The lock on Windows: LockFileEx, which belongs to the handle, so that two holders in one
// process exclude each other too, and which SMB servers carry between machines. The file is
// shared with every program for reading, writing and deleting.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/file_lock.h"
#include "platform/native_files.h"
#include "platform/native_files_windows.h"
#include "platform/utf16.h"

namespace tarvelin {

namespace {

HANDLE HandleOf(const UniqueHandle& file) {
    return reinterpret_cast<HANDLE>(file.get());
}

// The token's information of class `kind`, or empty.
std::vector<char> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<char> information(size);
    if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size))
        information.clear();
    CloseHandle(token);
    return information;
}

// The file's owner is the user, or the owner the user's new files get (an administrator's are
// their group's).
bool OwnedByUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::vector<char> user = TokenInformation(TokenUser);
    const std::vector<char> newFiles = TokenInformation(TokenOwner);
    const bool own =
        (!user.empty() &&
         EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
        (!newFiles.empty() &&
         EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(newFiles.data())->Owner));
    LocalFree(descriptor);
    return own;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& file) {
    return {file.dwVolumeSerialNumber,
            (std::uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow};
}

bool IsFile(HANDLE handle, const FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(handle, &info) && IdentityOf(info) == identity;
}

OVERLAPPED At(std::uint64_t byte) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(byte);
    at.OffsetHigh = static_cast<DWORD>(byte >> 32);
    return at;
}

}  // namespace

// Windows reaches a name by its path: what keeps the path on the folder `in` is the folder's
// handle, which lets no one move or remove the folder while it is held.
LockFile::Opening LockFile::Open(const Folder& in, const std::string& name) {
    Opening opening;
    const std::string path = in.path() + name;
    const std::wstring wide = ExtendedLengthPath(Widen(path));
    if (wide.empty()) {
        opening.cause = ENAMETOOLONG;
        return opening;
    }
    // A link planted at the name is never followed: its target would be written and removed.
    // Wine shows a Linux link as its target, which only its final path gives away.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
         IsLinkedElsewhere(path))) {
        opening.cause = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : ELOOP;
        return opening;
    }
    constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT;
    constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE | READ_CONTROL;
    // A lock file on its way out, deleted but still open, answers "access denied" until its
    // holder has closed it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Made new, or opened as it is: neither creates a file at a dangling link's target.
        HANDLE handle =
            CreateFileW(wide.c_str(), kReadWrite, kShared, nullptr, CREATE_NEW, kFlags, nullptr);
        opening.made = handle != INVALID_HANDLE_VALUE;
        bool writable = true;
        if (!opening.made && GetLastError() == ERROR_FILE_EXISTS) {
            handle = CreateFileW(wide.c_str(), kReadWrite, kShared, nullptr, OPEN_EXISTING, kFlags,
                                 nullptr);
            // Another user's lock file that is readable only locks all the same.
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
                handle = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, kShared, nullptr,
                                     OPEN_EXISTING, kFlags, nullptr);
                writable = false;
            }
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
                opening.outcome = Opening::Outcome::Gone;
                return opening;
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION) {
                opening.outcome = Opening::Outcome::Shared;
                return opening;
            }
            opening.cause = ErrnoOf(error, EACCES);
            // Refused with nothing at the name: the folder takes no new file.
            opening.folderRefused =
                !opening.made && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) &&
                GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
                GetLastError() == ERROR_FILE_NOT_FOUND;
            if (error != ERROR_ACCESS_DENIED)
                return opening;
            Sleep(10);
            continue;
        }
        UniqueHandle file(reinterpret_cast<NativeHandle>(handle));
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info)) {
            opening.cause = ErrnoOf(GetLastError(), EIO);
            return opening;
        }
        // What stood at the name when it was opened, a link or a folder, is never written.
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            0) {
            opening.cause =
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : ELOOP;
            return opening;
        }
        opening.outcome = Opening::Outcome::Opened;
        opening.file.file_ = std::move(file);
        opening.file.identity_ = IdentityOf(info);
        opening.file.writable_ = writable;
        return opening;
    }
    opening.cause = EAGAIN;
    return opening;
}

LockFile::Lock LockFile::TryLock(std::uint64_t byte, int& cause) {
    OVERLAPPED at = At(byte);
    if (LockFileEx(HandleOf(file_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at))
        return Lock::Held;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return Lock::Busy;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return Lock::Unsupported;
    cause = ErrnoOf(error, EACCES);
    return Lock::Failed;
}

LockHolder LockFile::Holder(std::uint64_t) const {
    LockHolder holder;
    holder.textIsHolders = true;
    return holder;
}

// Opened with no access, which no sharing mode refuses.
bool LockFile::NamedIn(const Folder& in, const std::string& name) const {
    const HANDLE named = CreateFileW(ExtendedLengthPath(Widen(in.path() + name)).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    const bool same = IsFile(named, identity_);
    CloseHandle(named);
    return same;
}

bool LockFile::OwnWithOneName() const {
    BY_HANDLE_FILE_INFORMATION info;
    return writable_ && GetFileInformationByHandle(HandleOf(file_), &info) &&
           info.nNumberOfLinks == 1 && OwnedByUser(HandleOf(file_));
}

Status LockFile::WriteText(std::string_view text, bool durably) {
    const HANDLE handle = HandleOf(file_);
    OVERLAPPED start = {};
    DWORD written = 0;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(text.size());
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, &start) ||
        written != text.size() ||
        !SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ||
        (durably && !FlushFileBuffers(handle)))
        return SystemError(EIO);
    return {};
}

// Through a handle of its own: the lock's has no right to delete, which would keep every program
// that shares no deletion from reading the file meanwhile.
void LockFile::RemoveWhileLocked(const Folder& in, const std::string& name) {
    const std::wstring wide = ExtendedLengthPath(Widen(in.path() + name));
    if (!wide.starts_with(L"\\\\?\\"))
        return;
    const HANDLE handle =
        CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FILE_DISPOSITION_INFO gone = {TRUE};
    // Removed once closed, and moved off the name while still locked: Wine removes it only after
    // it has dropped the lock. Where a file being removed can't be moved (Windows), nobody can
    // open it anymore either.
    if (IsFile(handle, identity_) &&
        SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone)) {
        const std::wstring target =
            L"\\??\\" + wide.substr(4) + L"-" + std::to_wstring(GetCurrentProcessId());
        std::vector<char> rename(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(rename.data());
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        target.copy(info->FileName, target.size());
        SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(rename.size()));
    }
    CloseHandle(handle);
}

}  // namespace tarvelin
