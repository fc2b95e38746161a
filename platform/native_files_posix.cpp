// The file system through POSIX calls.
#include "platform/native_files_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/native_files.h"
#include "platform/unique_handle.h"

namespace tarvelin {

int SystemFlags(OpenFlags flags) {
    // ReadWrite is asked first, so it wins where both tests would hold; with neither flag the file
    // is opened for reading.
    int system = Holds(flags, OpenFlags::ReadWrite)   ? O_RDWR
                 : Holds(flags, OpenFlags::WriteOnly) ? O_WRONLY
                                                      : O_RDONLY;
    constexpr struct {
        OpenFlags flag;
        int system;
    } kFlags[] = {{OpenFlags::Create, O_CREAT},      {OpenFlags::Exclusive, O_EXCL},
                  {OpenFlags::Append, O_APPEND},     {OpenFlags::Truncate, O_TRUNC},
                  {OpenFlags::NoFollow, O_NOFOLLOW}, {OpenFlags::NonBlocking, O_NONBLOCK},
                  {OpenFlags::NoTerminal, O_NOCTTY}};
    for (const auto& [flag, bit] : kFlags)
        if (Holds(flags, flag))
            system |= bit;
    // Added whatever the caller asks for, so that no descriptor leaks into a program this one
    // starts.
    return system | O_CLOEXEC;
}

Result<UniqueHandle> OpenSpillFile(const std::string& directory) {
    const std::string folder = directory.empty() ? "." : directory;
#ifdef O_TMPFILE
    // A file that never has a name.
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system knows O_TMPFILE, so a failure here is not reported: the named file
    // below is tried instead, and only its error counts.
    if (unnamed >= 0)
        return UniqueHandle(unnamed);
#endif
    std::string name = folder + (folder.ends_with('/') ? "" : "/") + ".tarvelin-spill-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());  // gone with its last descriptor, whatever ends the process
    return Opened(fd, folder);
}

// One read, which may bring fewer bytes than asked for before the end of the file; only a count of
// 0 means the end.
Result<std::size_t> ReadNext(NativeHandle fd, char* bytes, std::size_t size) {
    const ssize_t count = Uninterrupted([&] { return ::read(fd, bytes, size); });
    if (count < 0)
        return LastError();
    return static_cast<std::size_t>(count);
}

Status ReadAt(NativeHandle fd, char* bytes, std::size_t size, std::uint64_t offset) {
    // pread may return less than asked, so the rest is asked for again from where it stopped: 100
    // bytes at 1000 that come as 60 leave 40 at 1060. A `size` of 0 succeeds without a call.
    while (size > 0) {
        const ssize_t count =
            Uninterrupted([&] { return ::pread(fd, bytes, size, static_cast<off_t>(offset)); });
        if (count < 0)
            return LastError();
        if (count == 0)
            return Status(EIO, {});  // the file is shorter than what was written to it
        bytes += count;
        size -= count;
        offset += count;
    }
    return {};
}

// The result is dropped, since a file that keeps its blocks still works. KEEP_SIZE must go with
// PUNCH_HOLE, and keeps the file's length even when the hole reaches its end.
void GiveBackSpace(NativeHandle fd, std::uint64_t offset, std::uint64_t size) {
#ifdef FALLOC_FL_PUNCH_HOLE
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                static_cast<off_t>(size));
#else
    static_cast<void>(fd), static_cast<void>(offset), static_cast<void>(size);
#endif
}

Status SyncFile(NativeHandle fd) {
    // fdatasync leaves out metadata such as the modification time, but writes a changed size,
    // without which the data could not be read back.
    return Uninterrupted([&] { return ::fdatasync(fd); }) == 0 ? Status() : LastError();
}

Status TruncateTo(NativeHandle fd, std::uint64_t size) {
    const auto end = static_cast<off_t>(size);
    // ftruncate leaves the position where it was; without the seek, the next write would start
    // past the new end and leave a gap of zeros before it.
    if (::ftruncate(fd, end) != 0 || ::lseek(fd, end, SEEK_SET) != end)
        return LastError();
    return {};
}

std::uint64_t FileSize(NativeHandle fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

Status RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? Status() : LastError(path);
}

bool HeldByAnotherProgram(const std::string&) {
    return false;
}

bool IsLinkedElsewhere(const std::string&) {
    return false;
}

// `next` and `written` mark the first byte still to write, and `total` moves on after each
// successful writev, so it is exact also when a later one fails. With pieces of 3, 5 and 4 bytes
// and a `total` of 5, the skipping loop passes the first piece and stops 2 bytes into the second.
Status WriteAll(NativeHandle fd, std::span<const std::string_view> pieces, std::uint64_t& total) {
    std::size_t next = 0;     // the first piece not wholly written
    std::size_t written = 0;  // how much of it is
    for (std::uint64_t skip = total; next < pieces.size() && skip > 0; ++next) {
        if (skip < pieces[next].size()) {
            written = static_cast<std::size_t>(skip);
            break;
        }
        skip -= pieces[next].size();
    }
    while (true) {
        // writev refuses more than IOV_MAX entries, so longer lists go out in several rounds.
        iovec vector[IOV_MAX < 64 ? IOV_MAX : 64];
        int count = 0;
        for (std::size_t i = next; i < pieces.size() && count < std::ssize(vector); ++i) {
            // Only the piece at `next` can be partly written. Pieces with nothing left, empty ones
            // included, take no entry, so a `count` of 0 means that all is written.
            const std::size_t skip = i == next ? written : 0;
            if (pieces[i].size() > skip) {
                vector[count++] = {const_cast<char*>(pieces[i].data()) + skip,
                                   pieces[i].size() - skip};
            }
        }
        if (count == 0)
            return {};
        ssize_t done = Uninterrupted([&] { return ::writev(fd, vector, count); });
        if (done < 0)
            return LastError();
        // Without this, a descriptor that accepts nothing would keep the loop going for ever.
        if (done == 0)
            return Status(EIO, {});  // a write that takes nothing
        total += static_cast<std::uint64_t>(done);
        // Moves the mark over what writev took. From 2 bytes into a piece of 5, a `done` of 5
        // finishes its last 3 bytes and leaves the mark 2 bytes into the next piece.
        for (; next < pieces.size(); ++next, written = 0) {
            const std::size_t left = pieces[next].size() - written;
            if (static_cast<std::size_t>(done) < left) {
                written += done;
                break;
            }
            done -= static_cast<ssize_t>(left);
        }
    }
}

Result<UniqueHandle> OpenPath(const std::string& path, OpenFlags flags, int mode) {
    return Opened(Uninterrupted([&] { return ::open(path.c_str(), SystemFlags(flags), mode); }),
                  path);
}

namespace {

int OpenAt(int folder, const char* name, int flags, int mode = 0) {
    return Uninterrupted([&] { return ::openat(folder, name, flags | O_CLOEXEC, mode); });
}

// The names of `path`, last first; a trailing "/" asks for a folder, as ".".
void PushNames(std::string_view path, std::vector<std::string>& names) {
    if (path.ends_with('/'))
        names.emplace_back(".");
    // Cut from the end: "/a//./b" gives "b", then "a", for empty names and "." lead nowhere. ".."
    // is kept, because where it leads depends on the folder the walk has reached by then.
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
}

// OpenThroughOwnLinks's walk: the descriptor, or -1 with errno.
int WalkOwnLinks(const std::string& path, OpenFlags flags, int mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Walked a name at a time, each link read through a descriptor of the link itself: what is
    // followed is the link whose owner was checked, whatever is renamed meanwhile.
    constexpr int kFolderFlags = O_PATH | O_NOFOLLOW;
    constexpr int kMostLinks = 40;  // the kernel's own limit
    // `folder` is where the next name is looked up. O_PATH is enough for that and needs no right
    // to read the folder.
    UniqueHandle folder(path.starts_with('/') ? OpenAt(AT_FDCWD, "/", kFolderFlags | O_DIRECTORY)
                                              : OpenAt(AT_FDCWD, ".", kFolderFlags | O_DIRECTORY));
    // A stack whose top is the next name to enter. It is never empty when a round of the loop
    // begins, which the call to back() relies on.
    std::vector<std::string> names;
    PushNames(path, names);
    if (names.empty())
        names.emplace_back(".");
    // The loop is left by a return, or when the starting folder, or "/" for an absolute link,
    // can't be opened; errno then still tells why.
    for (int links = 0; folder.valid();) {
        const std::string name = std::move(names.back());
        names.pop_back();
        // Only the last name is opened with the caller's flags and mode. NoFollow makes the system
        // answer ELOOP for a link, which is then examined below; any other outcome is the final
        // answer.
        if (names.empty()) {
            const int fd =
                OpenAt(folder.get(), name.c_str(), SystemFlags(flags | OpenFlags::NoFollow), mode);
            if (fd >= 0 || errno != ELOOP)
                return fd;
        } else {
            // O_DIRECTORY mounts what an automounter stands for; a link answers ENOTDIR.
            UniqueHandle inner(OpenAt(folder.get(), name.c_str(), kFolderFlags | O_DIRECTORY));
            // A real folder is entered at once. ENOTDIR may mean a link or a plain file, which the
            // entry's own status tells apart; other errors end the walk.
            if (inner.valid()) {
                folder = std::move(inner);
                continue;
            }
            if (errno != ENOTDIR)
                return -1;
        }
        // O_PATH with O_NOFOLLOW opens the link itself, so the owner and the target read below
        // belong to the same link.
        UniqueHandle entry(OpenAt(folder.get(), name.c_str(), kFolderFlags));
        struct stat status;
        if (!entry.valid() || ::fstat(entry.get(), &status) != 0)
            return -1;
        // The entry may have been replaced by a folder since the first attempt; it is entered like
        // any other.
        if (S_ISDIR(status.st_mode) && !names.empty()) {
            folder = std::move(entry);
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            // A last name gets here only after ELOOP, so it has stopped being a link since then
            // and the first answer is kept. On the way, a plain file can't be passed through.
            errno = names.empty() ? ELOOP : ENOTDIR;
            return -1;
        }
        if (status.st_uid != ::geteuid() && status.st_uid != 0) {
            errno = kForeignLink;
            return -1;
        }
        // Counted over the whole walk and not for each name, so that links pointing at each other
        // come to an end: 40 are followed, the next is refused.
        if (++links > kMostLinks) {
            errno = ELOOP;
            return -1;
        }
        char target[PATH_MAX];
        // The empty name reads the link that `entry` holds. readlinkat cuts a long target short
        // without an error and adds no final zero, so a full buffer counts as too long and the
        // text is taken by its size.
        const ssize_t size = ::readlinkat(entry.get(), "", target, sizeof target);
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) {
            errno = size < 0 ? errno : ENAMETOOLONG;
            return -1;
        }
        const std::string_view text(target, static_cast<std::size_t>(size));
        // A relative target starts from the folder that holds the link, which `folder` still is.
        if (text.starts_with('/'))
            folder.Reset(OpenAt(AT_FDCWD, "/", kFolderFlags | O_DIRECTORY));
        // The target's names go on top of those that remain: in "a/l/f", with `l` pointing to
        // "x/y", the walk goes on with x, y and then f. They are checked like the rest, so a link
        // inside a target needs a permitted owner too.
        PushNames(text, names);
        if (names.empty())  // a last link to "."
            names.emplace_back(".");
    }
    return -1;
}

}  // namespace

Result<UniqueHandle> OpenThroughOwnLinks(const std::string& path, OpenFlags flags, int mode) {
    return Opened(WalkOwnLinks(path, flags, mode), path);
}

Status CloseHandleOf(NativeHandle fd) {
    // After EINTR the descriptor is closed all the same (Linux): closing it again could close
    // another thread's.
    return ::close(fd) == 0 || errno == EINTR ? Status() : LastError();
}

// Asks the descriptor and not a path, so the answer is about the open file even if its name has
// since gone to another.
Result<FileStatus> StatusOf(NativeHandle fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return LastError();
    return FileStatus{S_ISREG(status.st_mode)   ? FileStatus::Kind::File
                      : S_ISDIR(status.st_mode) ? FileStatus::Kind::Folder
                                                : FileStatus::Kind::Other,
                      static_cast<std::uint64_t>(status.st_size),
                      FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                   static_cast<std::uint64_t>(status.st_ino)},
                      static_cast<std::uint64_t>(status.st_nlink)};
}

bool NamesFile(const std::string& path, const FileIdentity& identity) {
    struct stat status;
    // stat follows links, so a link to the file counts as naming it. A path that can't be examined
    // gives false.
    return ::stat(path.c_str(), &status) == 0 &&
           FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)} == identity;
}

namespace {

// This process's cgroups, one "ID:CONTROLLERS:PATH" line each.
std::vector<std::string> CgroupMembership() {
    std::ifstream membership("/proc/self/cgroup");
    std::vector<std::string> lines;
    for (std::string line; std::getline(membership, line);)
        lines.push_back(line);
    return lines;
}

// The first line of the file `name` of this process's cgroup, in the hierarchy of `controller`
// (cgroup v1), or in the unified one when `controller` is empty (v2); none when there is no such
// file or it says "max".
std::optional<std::string> CgroupLine(const std::vector<std::string>& membership,
                                      const std::string& controller, const std::string& name) {
    for (const std::string& line : membership) {
        // Only the first two colons separate fields, so a path may hold more of them.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        // The added commas make whole names match: "4:cpu,cpuacct:/a" gives ",cpu,cpuacct,", where
        // ",cpu," is found, while ",cpuset," does not hold it. The unified hierarchy's "0::/a"
        // gives ",,".
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const bool ours = controller.empty()
                              ? controllers == ",,"
                              : controllers.find("," + controller + ",") != std::string::npos;
        if (!ours)
            continue;
        const std::string hierarchy =
            controller.empty() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controller;
        std::ifstream file(hierarchy + line.substr(second + 1) + "/" + name);
        std::string text;
        if (std::getline(file, text) && !text.empty() && text != "max")
            return text;
        return std::nullopt;
    }
    return std::nullopt;
}

// A byte count or a number of microseconds; v1 says "no limit" with -1 or a number near 2^63.
std::optional<std::uint64_t> Number(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const long long number = std::strtoll(text->c_str(), &end, 10);
    // Text that doesn't start with a number, such as "max" or an empty word, leaves `end` at the
    // start. A number too large for strtoll comes back as the largest long long, which the upper
    // bound turns into no limit.
    if (end == text->c_str() || number <= 0 || number >= (1LL << 62))
        return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// The soft limit is the one in force; the hard one only bounds how far it may be raised.
std::optional<std::uint64_t> SoftLimit(int resource) {
    rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return limit.rlim_cur;
}

// The cores of a CPU quota, rounded up: v2's "QUOTA PERIOD", v1's two files.
std::optional<unsigned> QuotaCores(const std::vector<std::string>& membership) {
    std::optional<std::uint64_t> quota;
    std::optional<std::uint64_t> period;
    // Without a quota this line reads "max 100000", which CgroupLine lets through since it is more
    // than "max"; Number then finds no quota in the first word.
    if (const std::optional<std::string> v2 = CgroupLine(membership, "", "cpu.max")) {
        std::istringstream words(*v2);
        std::string quotaWord;
        std::string periodWord;
        words >> quotaWord >> periodWord;
        quota = Number(quotaWord);
        period = Number(periodWord);
    } else {
        quota = Number(CgroupLine(membership, "cpu", "cpu.cfs_quota_us"));
        period = Number(CgroupLine(membership, "cpu", "cpu.cfs_period_us"));
    }
    if (!quota || !period)
        return std::nullopt;
    // A quota of 150000 in a period of 100000 gives 249999 / 100000 = 2 cores, and one of 50000
    // gives 1. Number lets no zero through, so the division is defined.
    return static_cast<unsigned>(std::max<std::uint64_t>(1, (*quota + *period - 1) / *period));
}

}  // namespace

MachineLimits ReadMachineLimits() {
    MachineLimits limits;
    // May be 0 when the count is unknown, hence the floor of 1 below. The affinity replaces this
    // count where it can be read, and a quota can only lower it.
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    const std::vector<std::string> membership = CgroupMembership();
    if (const std::optional<unsigned> quota = QuotaCores(membership))
        cores = std::min(cores, *quota);
    limits.cores = std::max(cores, 1u);
    limits.addressSpace = SoftLimit(RLIMIT_AS);
    limits.memory = SoftLimit(RLIMIT_DATA);
    std::optional<std::uint64_t> cgroup = Number(CgroupLine(membership, "", "memory.max"));
    if (!cgroup)
        cgroup = Number(CgroupLine(membership, "memory", "memory.limit_in_bytes"));
    // Without RLIMIT_DATA, value_or compares the cgroup's limit with itself; with 4 GiB there and
    // 2 GiB here, 2 GiB is kept.
    if (cgroup)
        limits.memory = std::min(*cgroup, limits.memory.value_or(*cgroup));
    return limits;
}

void LimitAllocatorArenas(unsigned arenas) {
#ifdef M_ARENA_MAX
    // An `arenas` of 0 leaves the allocator's own choice in place.
    if (arenas > 0)
        ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
#else
    (void)arenas;
#endif
}

void* AllocateLargeBlock(std::size_t size) {
#ifdef MADV_HUGEPAGE
    // Touching a page for the first time costs a fault, which on some virtual machines takes
    // longer than filling the page.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Rounded up to whole huge pages, 3 MiB to 4 MiB, since aligned_alloc wants a multiple of the
    // alignment and a huge page can only back a range that starts and ends on its bounds.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr)
        ::madvise(block, rounded, MADV_HUGEPAGE);  // a hint: without it, small pages
    return block;
#else
    return std::malloc(size);
#endif
}

std::optional<std::uint64_t> OpenFilesLimit() {
    rlimit files;
    // The soft limit, the one at which opening another file fails. No value when it is unlimited
    // or can't be read.
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return files.rlim_cur;
}

}  // namespace tarvelin
