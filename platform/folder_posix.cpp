#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/folder.h"
#include "platform/native_files_posix.h"
#include "platform/own_errors.h"

namespace tarvelin {
namespace {

bool IsPrivateFolderOfOurs(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

int OpenFolderAt(int at, const char* name) {
    return Uninterrupted(
        [&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

std::string WithSeparator(std::string path) {
    if (!path.empty() && !path.ends_with('/'))
        path += '/';
    return path;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    return a == b;
}

bool NameLess(std::string_view a, std::string_view b) {
    return a < b;
}

Result<Folder> Folder::Open(const std::string& path) {
    // The user's own path may pass through links: only names inside are never followed.
    const int fd = Uninterrupted([&] {
        return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0)
        return LastError(path);
    return Folder(WithSeparator(path), UniqueHandle(fd));
}

Result<Folder> Folder::MakePrivate(const std::string& name) const {
    if (::mkdirat(handle_.get(), name.c_str(), 0700) != 0)
        return LastError(path_ + name);
    // Whoever may write this folder could have put something else at the name meanwhile: what
    // is opened is checked, not the name.
    Result<Folder> made = OpenPrivate(name);
    if (!made.ok()) {
        // Made but not to be had (no descriptor left, or replaced meanwhile): not left behind
        // when it is still the empty folder made here.
        ::unlinkat(handle_.get(), name.c_str(), AT_REMOVEDIR);
        if (made.status().cause() == kNotPrivate)
            return Status(EEXIST, path_ + name);
    } else
        ::fchmod(made->handle_.get(), 0700);  // whatever the umask took from its owner
    return made;
}

Result<Folder> Folder::OpenPrivate(const std::string& name) const {
    UniqueHandle fd(OpenFolderAt(handle_.get(), name.c_str()));
    if (!fd.valid())
        return LastError(path_ + name);
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        return LastError(path_ + name);
    if (!IsPrivateFolderOfOurs(status))
        return Status(kNotPrivate, path_ + name);
    return Folder(path_ + name + "/", std::move(fd));
}

Status Folder::List(const std::function<void(std::string_view name)>& visit) const {
    // fdopendir takes the descriptor it is given: a copy of ours, read from its start.
    const int copy = ::fcntl(handle_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return LastError(path_);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const Status failed = LastError(path_);
        ::close(copy);
        return failed;
    }
    ::rewinddir(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            visit(name);
    }
    const Status read = errno == 0 ? Status() : LastError(path_);
    ::closedir(dir);
    return read;
}

Entry Folder::Look(const std::string& name) const {
    struct stat status;
    if (::fstatat(handle_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    Entry entry;
    entry.kind = S_ISREG(status.st_mode)   ? Entry::Kind::File
                 : S_ISLNK(status.st_mode) ? Entry::Kind::Link
                 : S_ISDIR(status.st_mode) ? Entry::Kind::Folder
                                           : Entry::Kind::Other;
    entry.ours = status.st_uid == ::geteuid();
    entry.identity = {static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
    return entry;
}

Status Folder::MoveTo(const std::string& name, const Folder& to, const std::string& toName) const {
#ifdef RENAME_NOREPLACE
    if (::renameat2(handle_.get(), name.c_str(), to.handle_.get(), toName.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return LastError(path_ + name);
#endif
    // A file system without an exclusive rename: a second name made exclusively, then the first
    // removed; a link moves as the link itself.
    if (::linkat(handle_.get(), name.c_str(), to.handle_.get(), toName.c_str(), 0) != 0)
        return LastError(path_ + name);
    if (::unlinkat(handle_.get(), name.c_str(), 0) == 0)
        return {};
    const Status failed = LastError(path_ + name);
    ::unlinkat(to.handle_.get(), toName.c_str(), 0);
    return failed;
}

Status Folder::MoveOver(const std::string& name, const Folder& to,
                        const std::string& toName) const {
    if (::renameat(handle_.get(), name.c_str(), to.handle_.get(), toName.c_str()) != 0)
        return LastError(path_ + name);
    return {};
}

Status Folder::Remove(const std::string& name) const {
    return ::unlinkat(handle_.get(), name.c_str(), 0) == 0 ? Status() : LastError(path_ + name);
}

Status Folder::RemoveFolder(const std::string& name) const {
    if (::unlinkat(handle_.get(), name.c_str(), AT_REMOVEDIR) != 0)
        return LastError(path_ + name);
    return {};
}

Result<UniqueHandle> Folder::OpenFile(const std::string& name, OpenFlags flags, int mode) const {
    return Opened(Uninterrupted([&] {
                      return ::openat(handle_.get(), name.c_str(),
                                      SystemFlags(flags | OpenFlags::NoFollow), mode);
                  }),
                  path_ + name);
}

Status Folder::SyncContents() const {
#ifdef __linux__
    // One call for the whole file system beats one per file when a run makes a million.
    if (::syncfs(handle_.get()) != 0)
        return LastError(path_);
    return SyncNames();
#else
    Status synced;
    const Status listed = List([&](std::string_view name) {
        const Result<UniqueHandle> file =
            OpenFile(std::string(name), OpenFlags::ReadOnly | OpenFlags::NonBlocking);
        struct stat status;
        if (file.ok() && ::fstat(file->get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::fsync(file->get()) != 0 && synced.ok())
            synced = LastError(path_ + std::string(name));
    });
    const Status names = SyncNames();
    return !listed.ok() ? listed : !names.ok() ? names : synced;
#endif
}

Status Folder::SyncNames() const {
    const int synced = Uninterrupted([&] { return ::fsync(handle_.get()); });
    // Some file systems can't force a folder; its names go with their next commit.
    if (synced == 0 || errno == EINVAL || errno == EROFS)
        return {};
    return LastError(path_);
}

bool Folder::OwnersOnly() const {
    struct stat status;
    return ::fstat(handle_.get(), &status) == 0 && (status.st_mode & S_ISVTX) != 0;
}

FileIdentity Folder::identity() const {
    struct stat status;
    if (::fstat(handle_.get(), &status) != 0)
        return {};
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace tarvelin
