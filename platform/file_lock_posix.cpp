// The lock on POSIX systems: open-file-description locks, which belong to the open file and not
// to the process, so that two holders in one process exclude each other too, and which network
// file systems that forward fcntl locks (NFS) carry to other machines.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/file_lock.h"
#include "platform/native_files.h"
#include "platform/native_files_posix.h"
#include "platform/regular_file.h"

namespace tarvelin {

namespace {

// A holder also locks the byte past the lock's by its uid, which tells a program that finds the
// lock busy whose it is: an open file description's lock carries no process to ask.
constexpr off_t kUsers = off_t{1} << 32;

off_t UserBytes(std::uint64_t byte) {
    return static_cast<off_t>(byte) + 1;
}

bool SetLock(int fd, short type, off_t start) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = 1;
    return Uninterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &range); }) == 0;
}

// The lock that keeps a write lock on [start, start + length) from being had, if any.
std::optional<struct flock> Conflict(int fd, off_t start, off_t length) {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK)
        return std::nullopt;
    return range;
}

// The effective user of a process: its status says so whoever may read it, where the owner of
// its /proc folder is root once it has changed users.
std::optional<uid_t> ProcessUser(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long real, effective;
        if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2)
            return static_cast<uid_t>(effective);
    }
    return std::nullopt;
}

// Whose process holds the lock: a process-owned lock (Wine's server takes those for Windows
// programs) names its process, an open file description's lock its holder's uid byte.
std::optional<uid_t> HoldingUser(int fd, std::uint64_t byte) {
    const std::optional<struct flock> held = Conflict(fd, static_cast<off_t>(byte), 1);
    if (!held)
        return std::nullopt;
    if (held->l_pid > 0)
        return ProcessUser(held->l_pid);
    const std::optional<struct flock> user = Conflict(fd, UserBytes(byte), kUsers);
    if (user && user->l_start >= UserBytes(byte) && user->l_start - UserBytes(byte) < kUsers)
        return static_cast<uid_t>(user->l_start - UserBytes(byte));
    return std::nullopt;
}

std::string UserName(uid_t uid) {
    passwd entry;
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

LockFile::Opening LockFile::Open(const Folder& in, const std::string& name) {
    Opening opening;
    // NonBlocking keeps a FIFO at the name from blocking the open; it is then refused.
    constexpr OpenFlags kFlags =
        OpenFlags::NoFollow | OpenFlags::NoTerminal | OpenFlags::NonBlocking;
    // Made with its mode set, whatever the umask: everyone who may write the folder must be
    // able to lock it.
    Result<OpenedFile> opened = OpenRegularFile(
        in, name, OpenFlags::ReadWrite | OpenFlags::Create | OpenFlags::Exclusive | kFlags, 0666);
    opening.made = opened.ok();
    bool writable = true;
    if (opening.made) {
        ::fchmod(opened->file.get(), 0666);
    } else if (opened.status().cause() == EEXIST) {
        opened = OpenRegularFile(in, name, OpenFlags::ReadWrite | kFlags);
        // Another user's lock file that is readable only can't be locked, but it tells whether
        // it is held.
        if (!opened.ok() && opened.status().cause() == EACCES) {
            opened = OpenRegularFile(in, name, OpenFlags::ReadOnly | kFlags);
            writable = false;
        }
        if (!opened.ok() && opened.status().cause() == ENOENT) {
            opening.outcome = Opening::Outcome::Gone;
            return opening;
        }
    } else {
        const int cause = opened.status().cause();
        opening.folderRefused = cause == EACCES || cause == EPERM || cause == EROFS;
    }
    if (!opened.ok()) {
        opening.cause = opened.status().cause();
        return opening;
    }
    opening.outcome = Opening::Outcome::Opened;
    opening.file.file_ = std::move(opened->file);
    opening.file.identity_ = *opened->status.identity;
    opening.file.writable_ = writable;
    return opening;
}

LockFile::Lock LockFile::TryLock(std::uint64_t byte, int& cause) {
    const int fd = file_.get();
    if (SetLock(fd, F_WRLCK, static_cast<off_t>(byte))) {
        SetLock(fd, F_RDLCK, UserBytes(byte) + static_cast<off_t>(::geteuid()));
        return Lock::Held;
    }
    cause = errno;
    bool busy = cause == EAGAIN || cause == EACCES;
    if (cause == EBADF) {  // opened for reading only
        busy = Conflict(fd, static_cast<off_t>(byte), 1).has_value();
        cause = EACCES;
    }
    if (busy)
        return Lock::Busy;
    if (cause == ENOLCK || cause == EOPNOTSUPP || cause == ENOTSUP)
        return Lock::Unsupported;
    return Lock::Failed;
}

// A holder unknown (one that locks as no program of ours does) stands as the file's owner.
LockHolder LockFile::Holder(std::uint64_t byte) const {
    LockHolder holder;
    struct stat status;
    if (::fstat(file_.get(), &status) != 0)
        return holder;
    const uid_t user = HoldingUser(file_.get(), byte).value_or(status.st_uid);
    if (user != ::geteuid()) {
        holder.anotherUser = true;
        holder.userName = UserName(user);
        holder.fileIsTheirs = status.st_uid == user;
    }
    holder.textIsHolders = status.st_uid == user && status.st_nlink == 1;
    return holder;
}

bool LockFile::NamedIn(const Folder& in, const std::string& name) const {
    const Entry named = in.Look(name);
    return named.kind != Entry::Kind::Missing && named.identity == identity_;
}

bool LockFile::OwnWithOneName() const {
    struct stat now;
    return ::fstat(file_.get(), &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == 1 &&
           now.st_uid == ::geteuid();
}

Status LockFile::WriteText(std::string_view text, bool durably) {
    const int fd = file_.get();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = Uninterrupted([&] {
            return ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        });
        if (count <= 0)
            return count == 0 ? Status(EIO, {}) : LastError();
        done += static_cast<std::size_t>(count);
    }
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        return LastError();
    return !durably || ::fdatasync(fd) == 0 ? Status() : LastError();
}

void LockFile::RemoveWhileLocked(const Folder& in, const std::string& name) {
    static_cast<void>(in.Remove(name));
}

}  // namespace tarvelin
