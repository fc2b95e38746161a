#include "base_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "native_files.h"
#include "paths.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#else
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelin {

std::string BaseLock::SharedStart(std::string_view base) {
    const std::string_view name = SplitAtFileName(base).fileName;
    return std::string(name.substr(0, name.find('-')));
}

std::string BaseLock::Tag(const std::string& base) {
    // FNV-1a, over the start folded to lower case where names are matched regardless of it.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : SharedStart(base)) {
#ifdef _WIN32
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
#endif
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string BaseLock::FileName(const std::string& base) {
    // Room for the dot and the suffix within the 255 bytes (or UTF-16 units) of a file name.
    constexpr std::size_t kLongestStart = 200;
    std::string start = SharedStart(base);
    if (start.size() > kLongestStart)
        start = Tag(base);
    return std::string(SplitAtFileName(base).directory) + "." + start + ".tarvelin-lock";
}

#ifdef _WIN32

// A handle that shares nothing is the lock: a second open fails with a sharing violation,
// whichever process or machine tries. The system deletes the file when the handle closes,
// also when the process is killed.
BaseLock::BaseLock(const std::string&, const std::string& base) : path_(FileName(base)) {
    const std::wstring wide = ExtendedLengthPath(Widen(path_));
    if (wide.empty()) {
        error_ = ENAMETOOLONG;
        return;
    }
    // A link planted at the lock's name is never followed: deleting on close would delete its
    // target.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
         IsLinkedElsewhere(path_))) {
        error_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : ELOOP;
        return;
    }
    // A lock file on its way out, deleted but still open, answers "access denied" until its
    // holder has closed it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const HANDLE handle = CreateFileW(
            wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            state_ = State::Held;
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            state_ = State::Busy;
            return;
        }
        error_ = ErrnoOf(error, EACCES);
        if (error != ERROR_ACCESS_DENIED)
            return;
        Sleep(10);
    }
}

BaseLock::~BaseLock() {
    if (handle_ != nullptr)
        CloseHandle(handle_);
}

#else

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
        int fd = OpenRegularFile(path_, O_RDWR | O_CREAT | O_EXCL | kFlags, opened, 0666);
        if (fd >= 0) {
            ::fchmod(fd, 0666);
        } else if (errno == EEXIST) {
            // Writable where it can be (NFS locks only files open for writing); a lock file
            // another user made may be readable only, which locks as well on a local disk.
            fd = OpenRegularFile(path_, O_RDWR | kFlags, opened);
            if (fd < 0 && errno == EACCES)
                fd = OpenRegularFile(path_, O_RDONLY | kFlags, opened);
            if (fd < 0 && errno == ENOENT)
                continue;
        }
        if (fd < 0) {
            error_ = errno;
            return;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                holder_ = HolderOf(fd, opened, base);
            ::close(fd);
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
            fd_ = fd;
            state_ = State::Held;
            // Only a file we may write says who converts: another user's holds their own text.
            const std::string_view name = SplitAtFileName(exportPath).fileName;
            if (::ftruncate(fd, 0) == 0)
                static_cast<void>(::pwrite(fd, name.data(), name.size(), 0));
            return;
        }
        ::close(fd);
    }
    error_ = EAGAIN;
}

BaseLock::~BaseLock() {
    if (fd_ < 0)
        return;
    // Removed while still locked, so that nobody locks a file that is going away.
    ::unlink(path_.c_str());
    ::close(fd_);
}

#endif

}  // namespace tarvelin
