#include "group_files.h"

#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "index_table.h"
#include "messages.h"
#include "native_files.h"
#include "small_copy.h"

namespace tarvelin {
namespace {

// Lines this long are written at once rather than copied into the log.
constexpr std::size_t kGroupWriteBytes = std::size_t{256} << 10;

// A group with this much in a full log gets it written to its file rather than spilled: one
// write of this size costs less than reading it back.
constexpr std::size_t kDirectWriteBytes = std::size_t{64} << 10;

// Runs are addressed with 32 bits.
constexpr std::size_t kMaxLogBytes = std::size_t{1} << 30;

// O_NONBLOCK keeps the open of a FIFO from waiting for a reader; it is then refused as not a
// regular file.
constexpr int kWriteFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;

// A hash for keys of a few bytes, read in whole words (the last one overlapping the one
// before): the library's hash loops byte by byte over its tail.
std::size_t HashKey(std::string_view key) {
    const char* bytes = key.data();
    const std::size_t size = key.size();
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    const auto mix = [&hash](std::uint64_t value) {
        hash = (hash ^ value) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    if (size >= 8) {
        std::uint64_t word;
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        std::memcpy(&word, bytes + size - 8, 8);
        mix(word);
    } else if (size >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + size - 4, 4);
        mix((std::uint64_t{head} << 32) | tail);
    } else if (size > 0) {
        const auto byte = [bytes](std::size_t i) {
            return std::uint64_t{static_cast<unsigned char>(bytes[i])};
        };
        mix(byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// Which file a descriptor names. Windows leaves st_ino zero, so there the file index stands in;
// when no identity can be had, the file shares its buffer with no other name.
std::optional<GroupFiles::FileIdentity> IdentityOf([[maybe_unused]] int fd,
                                                   [[maybe_unused]] const struct stat& status) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) {
        return std::nullopt;
    }
    return GroupFiles::FileIdentity{
        info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
    return GroupFiles::FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                    static_cast<std::uint64_t>(status.st_ino)};
#endif
}

// How many names the file has: a second one, made by another program, would show our lines
// elsewhere.
std::uint64_t LinkCount([[maybe_unused]] int fd, [[maybe_unused]] const struct stat& status) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info))
        return 0;
    return info.nNumberOfLinks;
#else
    return status.st_nlink;
#endif
}

// True when `path` still names the file of `identity`: a file deleted or replaced meanwhile
// frees its identity for another.
bool NamesFile(const char* path, const GroupFiles::FileIdentity& identity) {
#ifdef _WIN32
    const int fd = OpenPath(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat status;
    const bool same = ::fstat(fd, &status) == 0 && IdentityOf(fd, status) == identity;
    ::close(fd);
    return same;
#else
    struct stat status;
    return ::stat(path, &status) == 0 && IdentityOf(-1, status) == identity;
#endif
}

std::size_t HashIdentity(const GroupFiles::FileIdentity& identity) {
    return static_cast<std::size_t>(identity.second * 0x9E3779B97F4A7C15ull ^ identity.first);
}

bool IsOutOfSpace(int error) {
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

// How many of the first `written` bytes of `pieces`, which hold whole lines, are whole lines.
std::uint64_t WholeLinesIn(std::span<const std::string_view> pieces, std::uint64_t written) {
    std::uint64_t at = 0;
    std::uint64_t whole = 0;
    for (const std::string_view piece : pieces) {
        if (at == written)
            break;
        const std::string_view taken = piece.substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), written - at)));
        if (const std::size_t lineBreak = taken.rfind('\n'); lineBreak != std::string_view::npos)
            whole = at + lineBreak + 1;
        at += taken.size();
    }
    return whole;
}

// A write that failed part way leaves half a line, which would read as a record: the file is
// cut back to its last whole line.
void CutBackToWholeLines(int fd, std::span<const std::string_view> pieces, std::uint64_t written) {
    const std::uint64_t half = written - WholeLinesIn(pieces, written);
    const std::uint64_t size = FileSize(fd);
    if (half > 0 && size >= half)
        TruncateTo(fd, size - half);
}

// A run writes only into files it made itself: whatever else stands at a group file's name (a
// file it could not set aside, another user's, a link) is never written to.
int CreateGroupFile(std::string_view path, struct stat& status) {
    return OpenRegularFile(std::string(path), kWriteFlags | O_CREAT | O_EXCL, status, 0666);
}

// Opens the file a group made, as long as its name still holds it alone; made anew when another
// program deleted it, which gives it a new identity. EEXIST when anything else took the name.
int ReopenGroupFile(std::string_view path, std::optional<GroupFiles::FileIdentity>& identity) {
    struct stat status;
    int fd = OpenRegularFile(std::string(path), kWriteFlags, status);
    if (fd < 0 && errno == ENOENT) {
        fd = CreateGroupFile(path, status);
        if (fd >= 0)
            identity = IdentityOf(fd, status);
        return fd;
    }
    if (fd < 0 && (errno == ELOOP || errno == EISDIR || errno == messages::kNotARegularFile))
        errno = EEXIST;
    if (fd >= 0 && (IdentityOf(fd, status) != identity || LinkCount(fd, status) != 1)) {
        ::close(fd);
        fd = -1;
        errno = EEXIST;
    }
    return fd;
}

}  // namespace

GroupFiles::GroupFiles(const MessageSink& showMessage, std::string spillDirectory,
                       std::size_t bufferedBytes, unsigned writers)
    : showMessage_(showMessage),
      spillDirectory_(std::move(spillDirectory)),
      logLimit_(std::clamp<std::size_t>(bufferedBytes, 1, kMaxLogBytes)),
      writers_(std::max(writers, 1u)) {}

GroupFiles::~GroupFiles() {
    for (std::size_t index : openGroups_)
        ::close(groups_[index].fd);
    if (spill_ >= 0)
        ::close(spill_);  // it has no name left: closing removes it
}

std::size_t GroupFiles::Hash(std::string_view key) {
    return HashKey(key);
}

std::size_t GroupFiles::Find(std::string_view key, std::size_t hash) const {
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (slot.key == kEmptySlot)
            return kNoGroup;
        if (slot.hash == hash && SameBytes(keys_[slot.key], key))
            return slot.group;
    }
}

void GroupFiles::FileKey(std::string_view key, std::size_t hash, std::size_t group) {
    if (2 * (keys_.size() + 1) > slots_.size()) {
        // Keep the table at most half full, so that probes stay short.
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.key == kEmptySlot)
                continue;
            std::size_t i = slot.hash & (slots_.size() - 1);
            while (slots_[i].key != kEmptySlot)
                i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }
    std::size_t i = hash & (slots_.size() - 1);
    while (slots_[i].key != kEmptySlot)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {hash, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(group)};
    keys_.push_back(texts_.Keep(key));
}

std::size_t GroupFiles::IdentitySlot(const FileIdentity& identity) const {
    const std::size_t mask = byIdentity_.size() - 1;
    for (std::size_t i = HashIdentity(identity) & mask;; i = (i + 1) & mask) {
        if (byIdentity_[i] == 0 || groups_[byIdentity_[i] - 1].identity == identity)
            return i;
    }
}

std::size_t GroupFiles::Open(std::string_view key, std::size_t hash, const std::string& path,
                             std::uint64_t line) {
    struct stat status;
    int fd = OpenFile([&] { return CreateGroupFile(path, status); });
    if (fd < 0 && errno == EEXIST) {
        // Ours only when it is the file of another group of this run: a name that differs in
        // case only, on Windows, or a group file another program moved here.
        fd = OpenFile([&] { return OpenRegularFile(path, kWriteFlags, status); });
        const std::optional<FileIdentity> identity =
            fd >= 0 ? IdentityOf(fd, status) : std::nullopt;
        if (fd >= 0 && (!identity || byIdentity_[IdentitySlot(*identity)] == 0 ||
                        LinkCount(fd, status) != 1)) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
        // A folder, a FIFO or a link says what it is; a file we may not open is someone else's.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EEXIST))
            errno = HeldByAnotherProgram(path) ? messages::kFileInUse : EEXIST;
    }
    if (fd < 0) {
        Fail(messages::kOpenError, path, errno, line);
        return kNoGroup;
    }
    const std::optional<FileIdentity> identity = IdentityOf(fd, status);
    const std::size_t index = groups_.size();
    if (identity) {
        if (2 * (identities_ + 1) > byIdentity_.size()) {
            GrowIndexTable(byIdentity_,
                           [this](std::size_t g) { return HashIdentity(*groups_[g].identity); });
        }
        const std::size_t slot = IdentitySlot(*identity);
        if (byIdentity_[slot] != 0) {
            const std::size_t knownIndex = byIdentity_[slot] - 1;
            Group& known = groups_[knownIndex];
            if (NamesFile(known.path.data(), *identity)) {
                ::close(fd);
                FileKey(key, hash, knownIndex);
                return knownIndex;
            }
            // The known group's file went (another program deleted or moved it) and its
            // identity was given to this one: the known group writes to its own name again.
            if (known.fd >= 0)
                CloseFile(known);
        } else {
            ++identities_;
        }
        byIdentity_[slot] = static_cast<std::uint32_t>(index + 1);
    }
    groups_.push_back(Group{texts_.Keep(path), identity, fd, ++useClock_});
    openGroups_.push_back(index);
    FileKey(key, hash, index);
    return index;
}

int GroupFiles::OpenFile(const std::function<int()>& open) {
    if (openGroups_.size() >= kMaxOpenFiles)
        CloseLeastRecentlyUsed();
    for (;;) {
        const int fd = open();
        // Descriptors may run short below our own limit when the process has a low one.
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !openGroups_.empty()) {
            CloseLeastRecentlyUsed();
            continue;
        }
        if (fd < 0 && IsOutOfSpace(errno)) {
            const int error = errno;
            if (FreeSpace(false))
                continue;
            errno = error;
        }
        return fd;
    }
}

bool GroupFiles::EnsureOpen(Group& group) {
    if (group.fd >= 0)
        return true;
    group.fd = OpenFile([&group] { return ReopenGroupFile(group.path, group.identity); });
    if (group.fd < 0)
        return Fail(messages::kOpenError, group, errno);
    openGroups_.push_back(&group - groups_.data());
    return true;
}

void GroupFiles::CloseLeastRecentlyUsed() {
    const auto oldest = std::min_element(
        openGroups_.begin(), openGroups_.end(),
        [this](std::size_t a, std::size_t b) { return groups_[a].lastUse < groups_[b].lastUse; });
    CloseFile(groups_[*oldest]);
}

bool GroupFiles::CloseFile(Group& group) {
    const std::size_t index = &group - groups_.data();
    openGroups_.erase(std::find(openGroups_.begin(), openGroups_.end(), index));
    const int result = ::close(group.fd);
    group.fd = -1;
    // After EINTR the descriptor is closed on Linux; only a real error means data may be lost.
    if (result != 0 && errno != EINTR)
        return Fail(messages::kWriteError, group, errno);
    return true;
}

bool GroupFiles::Append(std::size_t group, std::string_view lines) {
    appendedBytes_ += lines.size();
    if (lines.size() >= std::min(kGroupWriteBytes, logLimit_))
        return WriteNow(group, {&lines, 1});
    bool written = true;
    if (log_.size() + lines.size() > logLimit_)
        written = Flush();
    if (log_.capacity() == 0)
        log_.Reserve(logLimit_);
    log_.Append(lines);
    entries_.push_back(
        {static_cast<std::uint32_t>(group), static_cast<std::uint32_t>(lines.size())});
    return written;
}

bool GroupFiles::IsHuge(std::string_view first, std::string_view second) {
    return first.size() + second.size() + 1 + kLineBreak.size() >= kGroupWriteBytes;
}

bool GroupFiles::Append(std::size_t group, std::string_view first, std::string_view second) {
    if (IsHuge(first, second)) {
        const std::string_view line[] = {first, ";", second, kLineBreak};
        appendedBytes_ += first.size() + 1 + second.size() + kLineBreak.size();
        return WriteNow(group, line);
    }
    line_.Clear();
    line_.AppendLine(first, second);
    return Append(group, line_.view());
}

void GroupFiles::Bytes::Reserve(std::size_t capacity) {
    if (capacity <= capacity_)
        return;
    bytes_.reset();  // before the new block, not beside it
#ifdef __linux__
    // Touching a page for the first time costs a fault, which on some virtual machines takes
    // longer than filling the page: in huge pages, where the kernel offers them, the log and its
    // sorted copy cost a few faults rather than thousands.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    bytes_.reset(static_cast<char*>(std::aligned_alloc(kHugePage, capacity)));
    if (bytes_)
        ::madvise(bytes_.get(), capacity, MADV_HUGEPAGE);  // a hint: without it, small pages
#else
    bytes_.reset(static_cast<char*>(std::malloc(capacity)));
#endif
    if (!bytes_) {
        capacity_ = size_ = 0;
        throw std::bad_alloc();
    }
    capacity_ = capacity;
    size_ = 0;
}

void GroupFiles::Bytes::Append(std::string_view bytes) {
    CopyBytes(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

bool GroupFiles::Write(Group& group, std::span<const std::string_view> pieces,
                       bool mayWriteOutSpill, std::uint64_t written) {
    for (;;) {
        if (group.failed || !EnsureOpen(group))
            return false;
        group.lastUse = ++useClock_;
        const std::uint64_t before = written;
        const bool whole = WriteAll(group.fd, pieces, written);
        writtenBytes_ += written - before;
        if (whole)
            return true;
        // The write goes on where it stopped once space is freed.
        const int error = errno;
        if (!IsOutOfSpace(error) || !FreeSpace(mayWriteOutSpill)) {
            CutBackToWholeLines(group.fd, pieces, written);
            return Fail(messages::kWriteError, group, error);
        }
    }
}

bool GroupFiles::FreeSpace(bool mayWriteOutSpill) {
    if (makeRoom_) {
        const std::function<bool()> makeRoom = std::move(makeRoom_);
        makeRoom_ = nullptr;
        if (makeRoom())
            return true;
    }
    // The disk may be full of our own spill file: its lines go to their files, its space back to
    // the disk.
    if (!mayWriteOutSpill || runs_.empty() || writingOut_)
        return false;
    WriteOut(false);
    return true;
}

bool GroupFiles::WriteThrough(std::size_t index, std::span<const std::string_view> pieces) {
    Group& group = groups_[index];
    // The group's spilled lines are gathered first, so that a full disk met while writing them
    // can still be met by writing out the other groups' lines from the spill file. More than the
    // log's size of them is written as it comes.
    std::string spilled;
    for (std::size_t r = group.firstUnwrittenRun; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        if (!spilled.empty() && spilled.size() + run.Size(index) > logLimit_) {
            const std::string_view piece = spilled;
            if (!Write(group, {&piece, 1}, false))
                return false;
            spilled.clear();
        }
        const std::size_t at = spilled.size();
        spilled.resize(at + run.Size(index));
        if (!ReadAt(spill_, spilled.data() + at, run.Size(index), run.offset + run.Start(index)))
            return Fail(messages::kWriteError, group, errno);
    }
    group.firstUnwrittenRun = static_cast<std::uint32_t>(runs_.size());
    std::vector<std::string_view> all{spilled};
    all.insert(all.end(), pieces.begin(), pieces.end());
    return Write(group, all, true);
}

bool GroupFiles::WriteNow(std::size_t group, std::span<const std::string_view> more) {
    std::vector<std::string_view> pieces;
    std::size_t offset = 0;
    for (Entry& entry : entries_) {
        if (entry.group == group) {
            pieces.emplace_back(log_.data() + offset, entry.size);
            entry.group = kWritten;
        }
        offset += entry.size;
    }
    pieces.insert(pieces.end(), more.begin(), more.end());
    return WriteThrough(group, pieces);
}

void GroupFiles::SortLog() {
    sortedStarts_.assign(groups_.size() + 1, 0);
    for (const Entry& entry : entries_) {
        if (entry.group != kWritten)
            sortedStarts_[entry.group + 1] += entry.size;
    }
    for (std::size_t g = 1; g < sortedStarts_.size(); ++g)
        sortedStarts_[g] += sortedStarts_[g - 1];
    sorted_.Reserve(log_.size());
    sorted_.Resize(sortedStarts_.back());
    cursors_.assign(sortedStarts_.begin(), sortedStarts_.end() - 1);
    const char* from = log_.data();
    for (const Entry& entry : entries_) {
        if (entry.group != kWritten) {
            CopyBytes(sorted_.data() + cursors_[entry.group], from, entry.size);
            cursors_[entry.group] += entry.size;
        }
        from += entry.size;
    }
    log_.Clear();
    entries_.clear();
}

std::string_view GroupFiles::Sorted(std::size_t group) const {
    if (group + 1 >= sortedStarts_.size())
        return {};
    return {sorted_.data() + sortedStarts_[group], sortedStarts_[group + 1] - sortedStarts_[group]};
}

bool GroupFiles::Flush() {
    SortLog();
    if (spill_ < 0 && !spillFailed_ && !spillDirectory_.empty()) {
        // Under a low descriptor limit group files may hold them all by now.
        while ((spill_ = OpenSpillFile(spillDirectory_)) < 0 &&
               (errno == EMFILE || errno == ENFILE) && !openGroups_.empty())
            CloseLeastRecentlyUsed();
        spillFailed_ = spill_ < 0;
    }
    const bool spilling = spill_ >= 0 && !spillFailed_;
    Run run{0, std::vector<std::uint32_t>(groups_.size() + 1, 0)};
    pieces_.clear();
    bool written = true;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const std::string_view lines = Sorted(g);
        run.starts[g + 1] = run.starts[g];
        if (lines.empty())
            continue;
        if (spilling && lines.size() < kDirectWriteBytes) {
            run.starts[g + 1] += static_cast<std::uint32_t>(lines.size());
            // Groups next to each other in sorted_ are next to each other in the spill file.
            if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == lines.data())
                pieces_.back() = {pieces_.back().data(), pieces_.back().size() + lines.size()};
            else
                pieces_.push_back(lines);
            continue;
        }
        written = WriteThrough(g, {&lines, 1}) && written;
    }
    if (!pieces_.empty()) {
        // A write-out for a full disk may have emptied the spill file meanwhile.
        run.offset = spillSize_;
        if (WriteAll(spill_, pieces_)) {
            spillSize_ += run.starts.back();
            spilledBytes_ += run.starts.back();
            runStarts_ += run.starts.size();
            runs_.push_back(std::move(run));
        } else {
            // What could not be spilled is written out, as it would have been with no spill file,
            // once the part of the run that was written has given its space back.
            TruncateTo(spill_, run.offset);
            spillFailed_ = true;
            for (std::size_t g = 0; g < groups_.size(); ++g) {
                const std::string_view lines = Sorted(g);
                if (run.Size(g) > 0)
                    written = WriteThrough(g, {&lines, 1}) && written;
            }
        }
    }
    sortedStarts_.clear();
    // The runs' tables may take half the log's memory; past that every group's spilled lines are
    // written out and the runs forgotten, so that memory stays bounded on an export of any size.
    if (runStarts_ * sizeof(std::uint32_t) > logLimit_ / 2)
        written = WriteOut(true) && written;
    return written;
}

bool GroupFiles::WriteOut(bool withSorted) {
    writingOut_ = true;
    // The writing threads open files of their own.
    bool written = true;
    while (!openGroups_.empty())
        written = CloseFile(groups_[openGroups_.back()]) && written;
    // Groups are taken in blocks whose lines in all runs fit the memory of the log, or of
    // sorted_ while the log holds lines, so that each run is read in one piece per block.
    Bytes& block = log_.size() == 0 ? log_ : sorted_;
    std::vector<std::uint64_t> blockOffsets(runs_.size());
    std::vector<std::uint64_t> givenBack(runs_.size(), 0);
    for (std::size_t first = 0; first < groups_.size();) {
        if (StopAsked())
            break;
        std::size_t end = first;
        std::uint64_t bytes = 0;
        for (; end < groups_.size(); ++end) {
            std::uint64_t spilled = 0;
            for (const Run& run : runs_)
                spilled += run.Size(end);
            if (end > first && bytes + spilled > block.capacity())
                break;
            bytes += spilled;
        }
        if (bytes > block.capacity()) {
            // One group with more spilled lines than fit: read back on its own.
            const std::string_view lines = withSorted ? Sorted(first) : std::string_view();
            written = WriteThrough(first, {&lines, 1}) && written;
            ++first;
            GiveBackSpill(first, givenBack);
            continue;
        }
        std::uint64_t at = 0;
        bool read = true;
        int readError = 0;
        for (std::size_t r = 0; r < runs_.size() && read; ++r) {
            const Run& run = runs_[r];
            const std::uint64_t size = run.Start(end) - run.Start(first);
            blockOffsets[r] = at;
            read =
                size == 0 || ReadAt(spill_, block.data() + at, size, run.offset + run.Start(first));
            if (!read)
                readError = errno;
            at += size;
        }
        if (!read) {
            // The files keep what they hold; lines that can't be read back are not made up.
            for (std::size_t g = first; g < end; ++g)
                written = Fail(messages::kWriteError, groups_[g], readError);
            first = end;
            continue;
        }
        // In memory now: their disk space is free before the files need it.
        GiveBackSpill(end, givenBack);
        written = WriteBlock(first, end, block.data(), blockOffsets, withSorted) && written;
        first = end;
    }
    runs_.clear();
    runStarts_ = 0;
    for (Group& group : groups_)
        group.firstUnwrittenRun = 0;
    if (spill_ >= 0 && Truncate(spill_))
        spillSize_ = 0;
    writingOut_ = false;
    return written;
}

void GroupFiles::GiveBackSpill(std::size_t end, std::vector<std::uint64_t>& givenBack) const {
    // Whole blocks of each run, up to the lines of the groups before `end`: a block that two
    // runs share waits for the write-out's end.
    constexpr std::uint64_t kBlock = 4096;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        const std::uint64_t from =
            std::max(givenBack[r], (run.offset + kBlock - 1) / kBlock * kBlock);
        const std::uint64_t to = (run.offset + run.Start(end)) / kBlock * kBlock;
        if (to > from) {
            GiveBackSpace(spill_, from, to - from);
            givenBack[r] = to;
        }
    }
}

void GroupFiles::PiecesOf(std::size_t g, std::size_t first, const char* block,
                          std::span<const std::uint64_t> blockOffsets, bool withSorted,
                          std::vector<std::string_view>& pieces) const {
    pieces.clear();
    for (std::size_t r = groups_[g].firstUnwrittenRun; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        if (run.Size(g) > 0)
            pieces.emplace_back(block + blockOffsets[r] + run.Start(g) - run.Start(first),
                                run.Size(g));
    }
    if (const std::string_view sorted = Sorted(g); withSorted && !sorted.empty())
        pieces.push_back(sorted);
}

bool GroupFiles::WriteBlock(std::size_t first, std::size_t end, const char* block,
                            std::span<const std::uint64_t> blockOffsets, bool withSorted) {
    // Each thread opens, writes and closes its share of the files; they only read what is
    // shared. The failures are told afterwards in the order of the groups, as one thread would.
    struct Failure {
        std::size_t group;
        std::string_view message;  // empty: try again alone, after a descriptor or space is freed
        int error;
        std::uint64_t written;  // bytes of the group's pieces in its file
    };
    const std::size_t threads = std::min<std::size_t>(writers_, end - first);
    std::vector<std::vector<Failure>> failures(threads);
    std::atomic<bool> stop = false;
    const auto writeShare = [&](std::size_t share) {
        std::vector<std::string_view> pieces;
        for (std::size_t g = first + share; g < end && !stop; g += threads) {
            // The calling thread alone asks whether to go on.
            if (share == 0 && StopAsked()) {
                stop = true;
                break;
            }
            PiecesOf(g, first, block, blockOffsets, withSorted, pieces);
            if (pieces.empty() || groups_[g].failed)
                continue;
            // Each thread has groups of its own: the identity of a file made anew is its own.
            const int fd = ReopenGroupFile(groups_[g].path, groups_[g].identity);
            if (fd < 0) {
                const bool retry = errno == EMFILE || errno == ENFILE || IsOutOfSpace(errno);
                failures[share].push_back({g, retry ? "" : messages::kOpenError, errno, 0});
                continue;
            }
            std::uint64_t written = 0;
            int error = WriteAll(fd, pieces, written) ? 0 : errno;
            writtenBytes_.fetch_add(written, std::memory_order_relaxed);
            const bool retry = error != 0 && IsOutOfSpace(error) && makeRoom_;
            if (error != 0 && !retry)
                CutBackToWholeLines(fd, pieces, written);
            // After EINTR the descriptor is closed on Linux; only a real error means data may be
            // lost.
            if (::close(fd) != 0 && errno != EINTR && error == 0)
                error = errno;
            if (error != 0) {
                failures[share].push_back({g, retry ? "" : messages::kWriteError, error, written});
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        std::size_t started = 1;
        try {
            for (; started < threads; ++started)
                helpers.emplace_back(writeShare, started);
        } catch (const std::system_error&) {
            // Under a limit on threads the shares of those that could not start are written
            // here.
        }
        for (std::size_t share = started; share < threads; ++share)
            writeShare(share);
        if (threads > 0)
            writeShare(0);
    }
    std::vector<Failure> all;
    for (const std::vector<Failure>& share : failures)
        all.insert(all.end(), share.begin(), share.end());
    std::sort(all.begin(), all.end(),
              [](const Failure& a, const Failure& b) { return a.group < b.group; });
    bool written = true;
    std::vector<std::string_view> pieces;
    for (const Failure& failure : all) {
        Group& group = groups_[failure.group];
        if (!failure.message.empty()) {
            written = Fail(failure.message, group, failure.error);
            continue;
        }
        if (IsOutOfSpace(failure.error) && !FreeSpace(false)) {
            written = Fail(messages::kWriteError, group, failure.error);
            continue;
        }
        PiecesOf(failure.group, first, block, blockOffsets, withSorted, pieces);
        written = Write(group, pieces, false, failure.written) && written;
        if (group.fd >= 0)
            written = CloseFile(group) && written;
    }
    return written;
}

bool GroupFiles::StopAsked() {
    if (!cancelled_ && keepGoing_ && !keepGoing_())
        cancelled_ = true;
    return cancelled_;
}

void GroupFiles::RemoveFiles(const std::function<bool()>& removed) {
    while (!openGroups_.empty())
        CloseFile(groups_[openGroups_.back()]);
    for (const Group& group : groups_) {
        if (group.identity && NamesFile(group.path.data(), *group.identity))
            RemoveFile(std::string(group.path));
        removed();
    }
}

bool GroupFiles::Finish() {
    SortLog();
    bool finished = WriteOut(true);
    if (spill_ >= 0) {
        ::close(spill_);  // the file goes with it
        spill_ = -1;
    }
    while (!openGroups_.empty())
        finished = CloseFile(groups_[openGroups_.back()]) && finished;
    return finished && !failed_ && !cancelled_;
}

bool GroupFiles::Fail(std::string_view message, std::string_view path, int error,
                      std::uint64_t line) {
    if (!failed_)
        showMessage_(messages::Problem(message, path, messages::Cause(error), line));
    failed_ = true;
    return false;
}

bool GroupFiles::Fail(std::string_view message, Group& group, int error) {
    group.failed = true;
    return Fail(message, group.path, error);
}

}  // namespace tarvelin
