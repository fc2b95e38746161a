#include "group_files.h"

#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "messages.h"
#include "native_files.h"
#include "small_copy.h"

namespace tarvelin {
namespace {

// A group holding this much is written at once: large enough for few system calls, small enough
// that many groups fit under the buffer limit.
constexpr std::size_t kGroupWriteBytes = std::size_t{256} << 10;

// O_NONBLOCK keeps the open of a FIFO from waiting for a reader; it is then refused as not a
// regular file.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;

// Group files are text files: their lines end as the platform's text files do.
#ifdef _WIN32
constexpr std::string_view kLineBreak = "\r\n";
#else
constexpr std::string_view kLineBreak = "\n";
#endif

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

}  // namespace

GroupFiles::~GroupFiles() {
    for (std::size_t index : openGroups_)
        ::close(groups_[index].fd);
    if (spill_ >= 0)
        ::close(spill_);  // it has no name left: closing removes it
}

void FormatLine(std::string& out, std::string_view first, std::string_view second) {
    out.append(first).append(1, ';').append(second).append(kLineBreak);
}

std::size_t GroupFiles::Hash(std::string_view key) {
    return HashKey(key);
}

std::size_t GroupFiles::Find(std::string_view key, std::size_t hash) const {
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (slot.key == kEmptySlot)
            return kNoGroup;
        if (slot.hash == hash && keys_[slot.key] == key)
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
    keys_.emplace_back(key);
}

std::size_t GroupFiles::Open(std::string_view key, std::size_t hash, const std::string& path) {
    struct stat status;
    const int fd = OpenFile(path, status);
    if (fd < 0) {
        Fail(messages::kOpenError, path);
        return kNoGroup;
    }
    const std::optional<FileIdentity> identity = IdentityOf(fd, status);
    if (identity) {
        if (const auto found = byIdentity_.find(*identity); found != byIdentity_.end()) {
            ::close(fd);
            FileKey(key, hash, found->second);
            return found->second;
        }
    }
    const std::size_t index = groups_.size();
    groups_.push_back(Group{path, {}, fd, ++useClock_});
    openGroups_.push_back(index);
    FileKey(key, hash, index);
    if (identity)
        byIdentity_.emplace(*identity, index);
    return index;
}

int GroupFiles::OpenFile(const std::string& path, struct stat& status) {
    if (openGroups_.size() >= kMaxOpenFiles)
        CloseLeastRecentlyUsed();
    int fd;
    for (;;) {
        fd = OpenPath(path, kOpenFlags, 0666);
        if (fd >= 0)
            break;
        // Descriptors may run short below our own limit when the process has a low one.
        if ((errno == EMFILE || errno == ENFILE) && !openGroups_.empty()) {
            CloseLeastRecentlyUsed();
            continue;
        }
        break;
    }
    if (fd < 0)
        return -1;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool GroupFiles::EnsureOpen(Group& group) {
    if (group.fd >= 0)
        return true;
    struct stat status;
    group.fd = OpenFile(group.path, status);
    if (group.fd < 0)
        return Fail(messages::kOpenError, group.path);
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
        return Fail(messages::kWriteError, group.path);
    return true;
}

bool GroupFiles::Append(std::size_t index, std::string_view lines) {
    Group& group = groups_[index];
    group.lastUse = ++useClock_;
    if (lines.size() >= kGroupWriteBytes)
        return WritePending(group) && Write(group, lines);
    // The limit counts memory held, not bytes waiting, so that it bounds the process's size.
    bufferedBytes_ += group.pending.Append(lines);
    if (group.pending.bytes().size() >= kGroupWriteBytes)
        return WritePending(group);
    if (bufferedBytes_ > bufferedBytesLimit_)
        return Spill() || WriteAllPending();
    return true;
}

bool GroupFiles::IsHuge(std::string_view first, std::string_view second) {
    return first.size() + second.size() + 1 + kLineBreak.size() >= kGroupWriteBytes;
}

bool GroupFiles::Append(std::size_t index, std::string_view first, std::string_view second) {
    if (IsHuge(first, second)) {
        Group& group = groups_[index];
        group.lastUse = ++useClock_;
        return WritePending(group) && Write(group, first) && Write(group, ";") &&
               Write(group, second) && Write(group, kLineBreak);
    }
    line_.clear();
    FormatLine(line_, first, second);
    return Append(index, line_);
}

std::size_t GroupFiles::PendingLines::Append(std::string_view lines) {
    const std::size_t needed = size_ + lines.size();
    std::size_t grown = 0;
    if (needed > capacity_) {
        const std::size_t capacity = std::max(needed, 2 * capacity_ + 64);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (size_ > 0)
            std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        grown = capacity - capacity_;
        capacity_ = capacity;
    }
    CopyBytes(bytes_.get() + size_, lines.data(), lines.size());
    size_ = needed;
    return grown;
}

bool GroupFiles::Write(Group& group, std::string_view bytes) {
    if (!EnsureOpen(group))
        return false;
    while (!bytes.empty()) {
        const ssize_t count = ::write(group.fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Fail(messages::kWriteError, group.path);
        bytes.remove_prefix(count);
    }
    return true;
}

bool GroupFiles::WritePending(Group& group) {
    if (!WriteSpilled(group))
        return false;
    if (group.pending.bytes().empty())
        return true;
    const bool written = Write(group, group.pending.bytes());
    group.pending.Clear();
    return written;
}

bool GroupFiles::Spill() {
    if (spillDirectory_.empty() || spillFailed_)
        return false;
    if (spill_ < 0)
        spill_ = OpenSpillFile(spillDirectory_);
    // Groups are moved in slices of about a write's size; a slice is dropped from memory only
    // once written, so that a failing spill leaves every line where WriteAllPending finds it.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    std::size_t first = 0;
    std::size_t bytes = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        bytes += groups_[g].pending.bytes().size();
        if (bytes >= kSlice || g + 1 == groups_.size()) {
            if (spill_ < 0 || !WriteSpillSlice(first, g + 1)) {
                spillFailed_ = true;
                return false;
            }
            first = g + 1;
            bytes = 0;
        }
    }
    bufferedBytes_ = 0;
    return true;
}

bool GroupFiles::WriteSpillSlice(std::size_t firstGroup, std::size_t endGroup) {
    staging_.clear();
    for (std::size_t g = firstGroup; g < endGroup; ++g)
        staging_.append(groups_[g].pending.bytes());
    if (!WriteAll(spill_, staging_))
        return false;
    std::uint64_t offset = spillSize_;
    spillSize_ += staging_.size();
    for (std::size_t g = firstGroup; g < endGroup; ++g) {
        Group& group = groups_[g];
        const std::size_t size = group.pending.bytes().size();
        if (size == 0)
            continue;
        const auto index = static_cast<std::uint32_t>(extents_.size());
        extents_.push_back({offset, size, kNoExtent});
        (group.lastExtent == kNoExtent ? group.firstExtent : extents_[group.lastExtent].next) =
            index;
        group.lastExtent = index;
        offset += size;
        group.pending.Release();
    }
    return true;
}

bool GroupFiles::WriteSpilled(Group& group) {
    for (std::uint32_t e = group.firstExtent; e != kNoExtent; e = extents_[e].next) {
        const Extent& extent = extents_[e];
        staging_.resize(extent.size);
        if (!ReadAt(spill_, staging_.data(), extent.size, extent.offset))
            return Fail(messages::kWriteError, group.path);
        if (!Write(group, staging_))
            return false;
    }
    group.firstExtent = group.lastExtent = kNoExtent;
    return true;
}

bool GroupFiles::WriteAllPending() {
    bool written = true;
    for (Group& group : groups_) {
        written = WritePending(group) && written;
        group.pending.Release();
    }
    bufferedBytes_ = 0;
    return written;
}

bool GroupFiles::Finish() {
    bool finished = WriteAllPending();
    while (!openGroups_.empty())
        finished = CloseFile(groups_[openGroups_.back()]) && finished;
    return finished && !failed_;
}

bool GroupFiles::Fail(std::string_view message, const std::string& path) {
    if (!failed_)
        showMessage_(std::string(message) + path);
    failed_ = true;
    return false;
}

}  // namespace tarvelin
