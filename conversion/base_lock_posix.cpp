// The lock on POSIX systems: flock on a file that everyone who may write the folder can open.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base_lock.h"
#include "native_files.h"
#include "paths.h"

namespace tarvelin {

namespace {

std::string UserName(uid_t uid) {
    passwd entry;
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

// What a busy lock file tells of its holder. Anyone may write a lock file, so its text is
// taken only when it is a plain name in the folder that shares the lock.
BaseLock::Holder HolderOf(int fd, const struct stat& status, const std::string& base) {
    BaseLock::Holder holder;
    if (status.st_uid != ::geteuid()) {
        holder.otherUser = UserName(status.st_uid);
        holder.foreignFile = (status.st_mode & 0666) != 0666;
    }
    char text[256];
    const ssize_t size = ::pread(fd, text, sizeof text, 0);
    const std::string_view name(text, size > 0 ? static_cast<std::size_t>(size) : 0);
    const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < ' ' || c == '/';
    });
    if (plain && name.size() < sizeof text && name.starts_with(BaseLock::SharedStart(base)))
        holder.exportName = name;
    return holder;
}

}  // namespace

// flock: the lock belongs to the open file, so two runs in one process exclude each other too,
// and network file systems that forward locks (NFS) carry it to other machines.
BaseLock::BaseLock(const std::string& exportPath, const std::string& base) : path_(FileName(base)) {
    // O_NONBLOCK keeps a FIFO at the lock's name from blocking the open; it is then refused.
    constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    // A lock file whose holder removed it after we opened it locks nothing: open it anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat opened;
        // Made with its mode set, whatever the umask: everyone who may write the folder must be
        // able to lock it.
        UniqueFd file(OpenRegularFile(path_, O_RDWR | O_CREAT | O_EXCL | kFlags, opened, 0666));
        if (file.valid()) {
            ::fchmod(file.get(), 0666);
        } else if (errno == EEXIST) {
            // Writable where it can be (NFS locks only files open for writing); a lock file
            // another user made may be readable only, which locks as well on a local disk.
            file.Reset(OpenRegularFile(path_, O_RDWR | kFlags, opened));
            if (!file.valid() && errno == EACCES)
                file.Reset(OpenRegularFile(path_, O_RDONLY | kFlags, opened));
            if (!file.valid() && errno == ENOENT)
                continue;
        }
        if (!file.valid()) {
            error_ = errno;
            return;
        }
        const int fd = file.get();
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                holder_ = HolderOf(fd, opened, base);
            if (error == EWOULDBLOCK)
                state_ = State::Busy;
            else if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP)
                state_ = State::Unlocked;
            else
                error_ = error;
            return;
        }
        struct stat named;
        if (::lstat(path_.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            lock_ = std::move(file);
            state_ = State::Held;
            // Only a file we may write says who converts: another user's holds their own text.
            const std::string_view name = SplitAtFileName(exportPath).fileName;
            if (::ftruncate(fd, 0) == 0)
                static_cast<void>(::pwrite(fd, name.data(), name.size(), 0));
            return;
        }
    }
    error_ = EAGAIN;
}

BaseLock::~BaseLock() {
    // Removed while still locked, so that nobody locks a file that is going away.
    if (lock_.valid())
        ::unlink(path_.c_str());
}

}  // namespace tarvelin
