// The group files of one run: a map from file name to a buffered writer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion.h"

namespace tarvelin {

// Appends the group file line "first;second" to `out`, ended by the platform's text line break.
void FormatLine(std::string& out, std::string_view first, std::string_view second);

// Buffers each group's lines and writes them in large pieces, so that the files on disk end up
// as if every line had been appended on its own, in order. Holds at most kMaxOpenFiles
// descriptors and about kMaxBufferedBytes of lines, whatever the number of groups. What
// overflows that goes to a temporary spill file, written in sequence, so that with many groups
// each group file is written once at the end rather than reopened at every overflow.
class GroupFiles {
public:
    static constexpr std::size_t kMaxOpenFiles = 64;
    static constexpr std::size_t kMaxBufferedBytes = std::size_t{24} << 20;

    // The spill file goes in `spillDirectory` (empty: no spilling, overflows are written out);
    // `bufferedBytes` is the memory the lines may hold.
    explicit GroupFiles(const MessageSink& showMessage, std::string spillDirectory = {},
                        std::size_t bufferedBytes = kMaxBufferedBytes)
        : showMessage_(showMessage),
          spillDirectory_(std::move(spillDirectory)),
          bufferedBytesLimit_(bufferedBytes) {}
    GroupFiles(const GroupFiles&) = delete;
    GroupFiles& operator=(const GroupFiles&) = delete;
    // Closes what is open; call Finish first, which alone writes what is buffered.
    ~GroupFiles();

    static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

    // A file's device and number: two names with one identity are one file.
    using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

    // How keys are hashed: the parsing threads hash them, so that Find need not.
    static std::size_t Hash(std::string_view key);

    // The group opened under `key`, whose Hash is `hash`, or kNoGroup.
    std::size_t Find(std::string_view key, std::size_t hash) const;

    // Opens, creating it when missing, the group file at `path` and files it under `key`.
    // Answers kNoGroup, after telling the user, when the file can't be opened.
    std::size_t Open(std::string_view key, std::size_t hash, const std::string& path);

    // Appends `lines`, as FormatLine makes them, to the group. False after a write error, told
    // to the user.
    bool Append(std::size_t group, std::string_view lines);
    // Appends the one line "first;second"; a huge one goes to disk without a copy.
    bool Append(std::size_t group, std::string_view first, std::string_view second);

    // A line this long is written at once rather than buffered.
    static bool IsHuge(std::string_view first, std::string_view second);

    // Writes everything buffered and closes every file. False when one of them failed; only the
    // first failure is told.
    bool Finish();

private:
    // A group's lines waiting to be written: a plain growing byte array, since a string's
    // resizing would first clear what is then copied over.
    class PendingLines {
    public:
        std::string_view bytes() const { return {bytes_.get(), size_}; }
        // Appends `lines`, answering by how much the capacity grew.
        std::size_t Append(std::string_view lines);
        void Clear() { size_ = 0; }
        void Release() { *this = PendingLines(); }

    private:
        std::unique_ptr<char[]> bytes_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    static constexpr std::uint32_t kNoExtent = static_cast<std::uint32_t>(-1);

    struct Group {
        std::string path;
        PendingLines pending;
        int fd = -1;
        std::uint64_t lastUse = 0;
        // The group's lines in the spill file, oldest first: they go before `pending`.
        std::uint32_t firstExtent = kNoExtent;
        std::uint32_t lastExtent = kNoExtent;
    };

    // A piece of the spill file, and the group's next one.
    struct Extent {
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t next;
    };

    // Opens the group file for appending, making room among the open descriptors first.
    // Gives -1 on failure; anything but a regular file counts as one.
    int OpenFile(const std::string& path, struct stat& status);
    bool EnsureOpen(Group& group);
    void CloseLeastRecentlyUsed();
    bool CloseFile(Group& group);
    bool Write(Group& group, std::string_view bytes);
    bool WritePending(Group& group);
    bool WriteAllPending();
    // Moves what the groups hold to the spill file; false when it can't be written.
    bool Spill();
    bool WriteSpillSlice(std::size_t firstGroup, std::size_t endGroup);
    bool WriteSpilled(Group& group);
    bool Fail(std::string_view message, const std::string& path);

    const MessageSink& showMessage_;
    const std::string spillDirectory_;
    const std::size_t bufferedBytesLimit_;
    int spill_ = -1;
    bool spillFailed_ = false;
    std::uint64_t spillSize_ = 0;
    std::vector<Extent> extents_;
    std::string staging_;  // spilled bytes on their way
    std::vector<Group> groups_;
    // Open addressing over slots that hold a key's hash: a lookup reads one slot and one key,
    // where the library's node-based map follows three pointers, each a cache miss once there
    // are tens of thousands of groups.
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t key = kEmptySlot;  // index in keys_
        std::uint32_t group = 0;
    };
    static constexpr std::uint32_t kEmptySlot = static_cast<std::uint32_t>(-1);
    void FileKey(std::string_view key, std::size_t hash, std::size_t group);

    std::vector<Slot> slots_ = std::vector<Slot>(64);
    std::vector<std::string> keys_;
    // Two names of one file (a hard link, a case-insensitive file system) share one buffer.
    std::map<FileIdentity, std::size_t> byIdentity_;
    std::vector<std::size_t> openGroups_;
    std::size_t bufferedBytes_ = 0;
    std::string line_;  // one formatted line
    std::uint64_t useClock_ = 0;
    bool failed_ = false;
};

}  // namespace tarvelin
