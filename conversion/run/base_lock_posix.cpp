// The lock on POSIX systems: an open-file-description lock on one byte of a file that everyone
// who may write the folder can open.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <utility>

#include "conversion/paths.h"
#include "conversion/run/base_lock.h"
#include "platform/native_files.h"

namespace tarvelin {

namespace {

// A holder also locks the byte kUserBytes + its uid, which tells a run that finds the lock busy
// whose it is: an open file description's lock carries no process to ask.
constexpr off_t kUserBytes = static_cast<off_t>(BaseLock::kLockedByte) + 1;
constexpr off_t kUsers = off_t{1} << 32;

bool SetLock(int fd, short type, off_t start) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = 1;
    int locked;
    do {
        locked = ::fcntl(fd, F_OFD_SETLK, &range);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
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
std::optional<uid_t> HoldingUser(int fd) {
    const std::optional<struct flock> held =
        Conflict(fd, static_cast<off_t>(BaseLock::kLockedByte), 1);
    if (!held)
        return std::nullopt;
    if (held->l_pid > 0)
        return ProcessUser(held->l_pid);
    const std::optional<struct flock> user = Conflict(fd, kUserBytes, kUsers);
    if (user && user->l_start >= kUserBytes && user->l_start - kUserBytes < kUsers)
        return static_cast<uid_t>(user->l_start - kUserBytes);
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

// What a busy lock file tells of its holder. A holder unknown (one that locks as no run does)
// stands as the file's owner. Its text is the holder's only in a file that is its own, with no
// other name, and only a name in the folder that shares the lock is taken.
BaseLock::Holder HolderOf(int fd, const std::string& base) {
    BaseLock::Holder holder;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return holder;
    const uid_t user = HoldingUser(fd).value_or(status.st_uid);
    if (user != ::geteuid()) {
        holder.foreignFile = true;
        holder.otherUser = UserName(user);
        holder.theirFile = status.st_uid == user;
    }
    if (status.st_uid == user && status.st_nlink == 1) {
        const std::string text = lock_text::Read(fd);
        const std::string_view name = lock_text::ExportName(text);
        if (name.starts_with(BaseLock::SharedStart(base)))
            holder.exportName = name;
    }
    return holder;
}

}  // namespace

// The lock belongs to the open file description, so two runs in one process exclude each other
// too, and network file systems that forward fcntl locks (NFS) carry it to other machines.
BaseLock::BaseLock(const std::string& exportPath, const std::string& base)
    : path_(FileName(base)), exportName_(SplitAtFileName(exportPath).fileName) {
    // A name that would break the text's lines is not written.
    if (!lock_text::IsPlainName(exportName_))
        exportName_.clear();
    // O_NONBLOCK keeps a FIFO at the lock's name from blocking the open; it is then refused.
    constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    // A lock file whose holder removed it after we opened it locks nothing: open it anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat opened;
        // Made with its mode set, whatever the umask: everyone who may write the folder must be
        // able to lock it.
        UniqueFd file(OpenRegularFile(path_, O_RDWR | O_CREAT | O_EXCL | kFlags, opened, 0666));
        const bool made = file.valid();
        if (made) {
            ::fchmod(file.get(), 0666);
        } else if (errno == EEXIST) {
            file.Reset(OpenRegularFile(path_, O_RDWR | kFlags, opened));
            // Another user's lock file that is readable only can't be locked, but it tells
            // whether it is held.
            if (!file.valid() && errno == EACCES)
                file.Reset(OpenRegularFile(path_, O_RDONLY | kFlags, opened));
            if (!file.valid() && errno == ENOENT)
                continue;
        } else {
            folderRefused_ = errno == EACCES || errno == EPERM || errno == EROFS;
        }
        if (!file.valid()) {
            error_ = errno;
            return;
        }
        const int fd = file.get();
        if (!SetLock(fd, F_WRLCK, static_cast<off_t>(kLockedByte))) {
            int error = errno;
            bool busy = error == EAGAIN || error == EACCES;
            if (error == EBADF) {  // opened for reading only
                busy = Conflict(fd, static_cast<off_t>(kLockedByte), 1).has_value();
                error = EACCES;
            }
            if (busy) {
                state_ = State::Busy;
                holder_ = HolderOf(fd, base);
            } else if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP) {
                state_ = State::Unlocked;
            } else {
                error_ = error;
            }
            return;
        }
        struct stat named;
        if (::lstat(path_.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
            opened.st_ino != named.st_ino)
            continue;
        lock_ = std::move(file);
        state_ = State::Held;
        struct stat now;
        const bool own = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink == 1 &&
                         now.st_uid == ::geteuid();
        mayRecord_ = made || own;
        if (mayRecord_)
            committedRun_ = lock_text::CommittedRun(lock_text::Read(fd));
        // Who holds it, for a run that finds it busy; without it, that run names the file's owner.
        SetLock(fd, F_RDLCK, kUserBytes + static_cast<off_t>(::geteuid()));
        if (mayRecord_)
            static_cast<void>(WriteText(lock_text::Of(exportName_, committedRun_), false));
        return;
    }
    error_ = EAGAIN;
}

BaseLock::~BaseLock() {
    // Removed while still locked, so that nobody locks a file that is going away.
    if (lock_.valid() && committedRun_.empty())
        ::unlink(path_.c_str());
}

bool BaseLock::WriteText(std::string_view text, bool durably) {
    // Written over the old text, then cut to its length: a kill in between leaves the new lines
    // ahead of the rest of the old ones, never an empty file.
    const int fd = lock_.get();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        return false;
    return !durably || ::fdatasync(fd) == 0;
}

}  // namespace tarvelin
