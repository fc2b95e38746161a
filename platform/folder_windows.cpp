#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/folder.h"
#include "platform/native_files.h"
#include "platform/native_files_windows.h"
#include "platform/utf16.h"

// Windows reaches names by path; what keeps a path on the folder that was opened is the handle
// held on it, which shares no right to delete: while it is open the folder can't be renamed,
// removed or replaced.

namespace tarvelin {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(const UniqueHandle& handle) {
    return reinterpret_cast<HANDLE>(handle.get());
}

UniqueHandle Held(HANDLE handle) {
    return UniqueHandle(reinterpret_cast<NativeHandle>(handle));
}

std::wstring Wide(const std::string& path) {
    return ExtendedLengthPath(Widen(path.empty() ? "." : path));
}

// The user the program runs as, as its token names it.
std::vector<char> TokenUser() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, ::TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

PSID SidOf(std::vector<char>& user) {
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

bool OwnedByUs(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<char> user = TokenUser();
    const bool ours = owner != nullptr && SidOf(user) != nullptr && EqualSid(owner, SidOf(user));
    LocalFree(descriptor);
    return ours;
}

// What is at `path`, opened without following a link; INVALID_HANDLE_VALUE when nothing is.
HANDLE OpenUnfollowed(const std::wstring& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What the system's call just failed for, of `path`, EACCES unless the messages tell it apart.
Status Failed(const std::string& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return Status(EEXIST, path);
    return Status(ErrnoOf(error, EACCES), path);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    const std::wstring wideA = Widen(a);
    const std::wstring wideB = Widen(b);
    return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

bool NameLess(std::string_view a, std::string_view b) {
    const std::wstring wideA = Widen(a);
    const std::wstring wideB = Widen(b);
    return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_LESS_THAN;
}

Result<Folder> Folder::Open(const std::string& path) {
    const HANDLE handle =
        CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Failed(path);
    std::string withSeparator = path;
    if (!path.empty() && !path.ends_with('\\') && !path.ends_with('/'))
        withSeparator += '\\';
    return Folder(withSeparator, Held(handle));
}

Result<Folder> Folder::MakePrivate(const std::string& name) const {
    // Full control for the user alone, inherited by what is made inside, nothing from above.
    std::vector<char> user = TokenUser();
    const PSID sid = SidOf(user);
    if (sid == nullptr)
        return Status(kInternalError, path_ + name);
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<char> aclBytes(aclSize);
    auto* acl = reinterpret_cast<ACL*>(aclBytes.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return Status(kInternalError, path_ + name);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    const std::wstring wide = Wide(path_ + name);
    if (!CreateDirectoryW(wide.c_str(), &attributes))
        return Failed(path_ + name);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
    Result<Folder> made = OpenPrivate(name);
    if (!made.ok()) {
        RemoveDirectoryW(wide.c_str());  // not left behind, when still the empty folder made here
        return Status(EEXIST, path_ + name);
    }
    return made;
}

Result<Folder> Folder::OpenPrivate(const std::string& name) const {
    const std::string path = path_ + name;
    const HANDLE handle =
        OpenUnfollowed(Wide(path), FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        return Failed(path);
    BY_HANDLE_FILE_INFORMATION info;
    // A link shown as a reparse point, or one that shows as its target (a Linux link under
    // Wine), leads elsewhere.
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OwnedByUs(handle) ||
        IsLinkedElsewhere(path)) {
        CloseHandle(handle);
        return Status(kNotPrivate, path);
    }
    return Folder(path + "\\", Held(handle));
}

Status Folder::List(const std::function<void(std::string_view name)>& visit) const {
    std::wstring pattern = Wide(path_);
    if (!pattern.ends_with(L'\\'))
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Status() : Failed(path_);
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            visit(Narrow(name));
    } while (FindNextFileW(search, &found));
    const Status read = GetLastError() == ERROR_NO_MORE_FILES ? Status() : Failed(path_);
    FindClose(search);
    return read;
}

Entry Folder::Look(const std::string& name) const {
    const std::string path = path_ + name;
    const HANDLE handle =
        OpenUnfollowed(Wide(path), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll);
    Entry entry;
    if (handle == INVALID_HANDLE_VALUE) {
        // Nothing stands at a name the system refuses; anything else is there, but not to be
        // seen: not ours to touch.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_INVALID_NAME)
            entry.kind = Entry::Kind::Other;
        return entry;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        const DWORD attributes = info.dwFileAttributes;
        // A Linux link under Wine shows as its target: moved or deleted, it might take the
        // target along, so it is nothing a run may touch.
        entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::Kind::Link
                     : IsLinkedElsewhere(path)                        ? Entry::Kind::Other
                     : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? Entry::Kind::Folder
                                                                      : Entry::Kind::File;
        entry.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entry.identity = {info.dwVolumeSerialNumber,
                          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
        entry.ours = OwnedByUs(handle);
    } else {
        entry.kind = Entry::Kind::Other;
    }
    CloseHandle(handle);
    return entry;
}

namespace {

// Renamed through a handle opened without following a link, so that a link moves itself:
// MoveFileEx may move its target instead.
Status Rename(const std::string& from, const std::string& to, bool replace) {
    const HANDLE handle = OpenUnfollowed(Wide(from), DELETE | SYNCHRONIZE, kShareAll);
    if (handle == INVALID_HANDLE_VALUE)
        return Failed(from);
    const std::wstring target = Wide(to);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    const Status moved = SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                                    static_cast<DWORD>(buffer.size())) != 0
                             ? Status()
                             : Failed(from);
    CloseHandle(handle);
    return moved;
}

}  // namespace

Status Folder::MoveTo(const std::string& name, const Folder& to, const std::string& toName) const {
    return Rename(path_ + name, to.path_ + toName, false);
}

Status Folder::MoveOver(const std::string& name, const Folder& to,
                        const std::string& toName) const {
    // Windows replaces no read-only file: the old output goes all the same, as a removal would.
    const std::wstring target = Wide(to.path_ + toName);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    return Rename(path_ + name, to.path_ + toName, true);
}

Status Folder::Remove(const std::string& name) const {
    return RemoveFile(path_ + name);
}

Status Folder::RemoveFolder(const std::string& name) const {
    if (!RemoveDirectoryW(Wide(path_ + name).c_str()))
        return Failed(path_ + name);
    return {};
}

Result<UniqueHandle> Folder::OpenFile(const std::string& name, OpenFlags flags, int mode) const {
    return OpenPath(path_ + name, flags, mode);
}

Status Folder::SyncContents() const {
    Status synced;
    const Status listed = List([&](std::string_view name) {
        const std::string path = path_ + std::string(name);
        const HANDLE file =
            OpenUnfollowed(Wide(path), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll);
        if (file == INVALID_HANDLE_VALUE) {
            if (synced.ok())
                synced = Failed(path);
            return;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !FlushFileBuffers(file) &&
            synced.ok())
            synced = Failed(path);
        CloseHandle(file);
    });
    return listed.ok() ? synced : listed;
}

Status Folder::SyncNames() const {
    // NTFS logs its names itself; a folder's handle can't be flushed without write access.
    return {};
}

bool Folder::OwnersOnly() const {
    return false;
}

FileIdentity Folder::identity() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Handle(handle_), &info))
        return {};
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace tarvelin
