// The lock on Windows: LockFileEx on one byte of a file that every run may open, read and delete.
#include <fcntl.h>
#include <io.h>
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <cerrno>
#include <cstdint>
#include <vector>

#include "conversion/paths.h"
#include "conversion/run/base_lock.h"
#include "platform/native_files.h"
#include "platform/native_files_windows.h"
#include "platform/utf16.h"

namespace tarvelin {

namespace {

HANDLE HandleOf(const UniqueFd& fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd.get()));
}

OVERLAPPED LockedByte() {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(BaseLock::kLockedByte);
    at.OffsetHigh = static_cast<DWORD>(BaseLock::kLockedByte >> 32);
    return at;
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

bool SameFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(handle, &info) &&
           info.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           info.nFileIndexHigh == file.nFileIndexHigh && info.nFileIndexLow == file.nFileIndexLow;
}

// Whether `path` still names the file open as `file`; opened with no access, which no sharing
// mode refuses.
bool NamesOpenFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& file) {
    const HANDLE named =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    const bool same = SameFile(named, file);
    CloseHandle(named);
    return same;
}

}  // namespace

// The lock belongs to the handle, so two runs in one process exclude each other too, and SMB
// servers carry it between machines.
BaseLock::BaseLock(const std::string& exportPath, const std::string& base)
    : path_(FileName(base)), exportName_(SplitAtFileName(exportPath).fileName) {
    if (!lock_text::IsPlainName(exportName_))
        exportName_.clear();
    const std::wstring wide = ExtendedLengthPath(Widen(path_));
    if (wide.empty()) {
        error_ = ENAMETOOLONG;
        return;
    }
    // A link planted at the lock's name is never followed: its target would be written and
    // removed. Wine shows a Linux link as its target, which only its final path gives away.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
         IsLinkedElsewhere(path_))) {
        error_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : ELOOP;
        return;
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
        const bool made = handle != INVALID_HANDLE_VALUE;
        int mode = _O_RDWR;
        if (!made && GetLastError() == ERROR_FILE_EXISTS) {
            handle = CreateFileW(wide.c_str(), kReadWrite, kShared, nullptr, OPEN_EXISTING, kFlags,
                                 nullptr);
            // Another user's lock file that is readable only locks all the same.
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
                handle = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, kShared, nullptr,
                                     OPEN_EXISTING, kFlags, nullptr);
                mode = _O_RDONLY;
            }
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
                continue;
        }
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A conversion of an earlier version shares nothing.
            if (error == ERROR_SHARING_VIOLATION) {
                state_ = State::Busy;
                return;
            }
            error_ = ErrnoOf(error, EACCES);
            // Refused with nothing at the name: the folder takes no new file.
            folderRefused_ = !made &&
                             (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) &&
                             GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
                             GetLastError() == ERROR_FILE_NOT_FOUND;
            if (error != ERROR_ACCESS_DENIED)
                return;
            Sleep(10);
            continue;
        }
        // Held as a descriptor, so that one owned type closes it on every platform.
        UniqueFd file(_open_osfhandle(reinterpret_cast<intptr_t>(handle), mode | _O_BINARY));
        if (!file.valid()) {
            CloseHandle(handle);
            error_ = EMFILE;
            return;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info)) {
            error_ = ErrnoOf(GetLastError(), EIO);
            return;
        }
        // What stood at the name when it was opened, a link or a folder, is never written.
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            0) {
            error_ = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : ELOOP;
            return;
        }
        OVERLAPPED at = LockedByte();
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                state_ = State::Busy;
                const std::string text = lock_text::Read(file.get());
                const std::string_view name = lock_text::ExportName(text);
                if (name.starts_with(SharedStart(base)))
                    holder_.exportName = name;
            } else if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
                state_ = State::Unlocked;
            } else {
                error_ = ErrnoOf(error, EACCES);
            }
            return;
        }
        // A holder removed it after we opened it: it locks nothing.
        if (!NamesOpenFile(wide, info))
            continue;
        lock_ = std::move(file);
        state_ = State::Held;
        mayRecord_ = made || (mode == _O_RDWR && info.nNumberOfLinks == 1 && OwnedByUser(handle));
        if (mayRecord_) {
            committedRun_ = lock_text::CommittedRun(lock_text::Read(lock_.get()));
            static_cast<void>(WriteText(lock_text::Of(exportName_, committedRun_), false));
        }
        return;
    }
    error_ = EAGAIN;
}

BaseLock::~BaseLock() {
    if (!lock_.valid() || !committedRun_.empty())
        return;
    // Through a handle of its own: the lock's has no right to delete, which would keep every
    // program that shares no deletion from reading the file meanwhile.
    const std::wstring wide = ExtendedLengthPath(Widen(path_));
    BY_HANDLE_FILE_INFORMATION held;
    if (!wide.starts_with(L"\\\\?\\") || !GetFileInformationByHandle(HandleOf(lock_), &held))
        return;
    const HANDLE handle =
        CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FILE_DISPOSITION_INFO gone = {TRUE};
    // Removed once closed, and moved off the lock's name while still locked, so that nobody
    // locks a file that is going away: Wine removes it only after it has dropped the lock. Where
    // a file being removed can't be moved (Windows), nobody can open it anymore either.
    if (SameFile(handle, held) &&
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

bool BaseLock::WriteText(std::string_view text, bool durably) {
    // Written over the old text, then cut to its length: a kill in between leaves the new lines
    // ahead of the rest of the old ones, never an empty file.
    const HANDLE handle = HandleOf(lock_);
    OVERLAPPED start = {};
    DWORD written = 0;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(text.size());
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, &start) ||
        written != text.size() ||
        !SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ||
        (durably && !FlushFileBuffers(handle))) {
        errno = ErrnoOf(GetLastError(), EIO);
        return false;
    }
    return true;
}

}  // namespace tarvelin
