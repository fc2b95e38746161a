// The group files of one run: a map from key to a buffered writer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion.h"
#include "line_buffer.h"
#include "text_store.h"

namespace tarvelin {

// Gathers the lines of many groups and writes each group's in large pieces, so that the files
// on disk end up as if every line had been appended on its own, in order. Holds at most
// kMaxOpenFiles descriptors and about twice the buffered bytes, whatever the number of groups.
//
// Lines are appended to one log, in the order they come. When the log is full its lines are
// sorted by group: a group with much to write gets it written to its file at once; the others'
// go, as one sorted run, to a temporary spill file, written in sequence. At the end each group
// file is written once, from its pieces of every run and from memory, so that with many groups a
// file is opened twice (created when its key is first seen, then written) rather than once per
// overflow.
class GroupFiles {
public:
    static constexpr std::size_t kMaxOpenFiles = 64;
    static constexpr std::size_t kMaxBufferedBytes = std::size_t{16} << 20;

    // The spill file goes in `spillDirectory` (empty: no spilling, every group's lines are
    // written out when the log is full); `bufferedBytes` is the size of the log; `writers`
    // threads write the files out at the end.
    explicit GroupFiles(const MessageSink& showMessage, std::string spillDirectory = {},
                        std::size_t bufferedBytes = kMaxBufferedBytes, unsigned writers = 1);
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

    // Makes the group file at `path` and files it under `key`; a name that another group of
    // this run made already gives its group. Answers kNoGroup, after telling the user, when the
    // file can't be made or anything else stands at its name; the message names `line`, the
    // record's, when it is known.
    std::size_t Open(std::string_view key, std::size_t hash, const std::string& path,
                     std::uint64_t line = 0);

    // Appends `lines`, as LineBuffer::AppendLine makes them, to the group. False after a write
    // error, told to the user.
    bool Append(std::size_t group, std::string_view lines);
    // Appends the one line "first;second"; a huge one goes to disk without a copy.
    bool Append(std::size_t group, std::string_view first, std::string_view second);

    // A line this long is written at once rather than buffered.
    static bool IsHuge(std::string_view first, std::string_view second);

    // Writes everything buffered and closes every file. False when one of them failed; only the
    // first failure is told.
    bool Finish();

    // How many bytes of lines went through the spill file.
    std::uint64_t SpilledBytes() const { return spilledBytes_; }

    // Bytes of lines appended so far, and how many of them are in their files.
    std::uint64_t AppendedBytes() const { return appendedBytes_; }
    std::uint64_t WrittenBytes() const { return writtenBytes_.load(std::memory_order_relaxed); }
    // How many files the groups have: two names of one file count once.
    std::size_t FileCount() const { return groups_.size(); }

    // Asked now and then while the groups' lines are written out, from the calling thread;
    // answering false stops the write-out, leaving the files incomplete, for RemoveFiles. Set
    // before Finish: a write-out while reading frees memory and is not to be stopped.
    void SetKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }
    // True when Finish stopped because keepGoing answered false.
    bool Cancelled() const { return cancelled_; }

    // Asked, once, to free disk space when a file meets a full disk or a quota; answers true
    // when it freed some, and the write goes on.
    void SetMakeRoom(std::function<bool()> makeRoom) { makeRoom_ = std::move(makeRoom); }

    // Closes and removes every group file this run made, leaving any that another program put
    // in its place; `removed` is called after each.
    void RemoveFiles(const std::function<bool()>& removed);

private:
    // A byte array that is never cleared before it is written over.
    class Bytes {
    public:
        char* data() { return bytes_.get(); }
        const char* data() const { return bytes_.get(); }
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
        // Makes room for `capacity` bytes in all; what is held may be lost.
        void Reserve(std::size_t capacity);
        // Within the capacity.
        void Append(std::string_view bytes);
        void Resize(std::size_t size) { size_ = size; }
        void Clear() { size_ = 0; }

    private:
        struct Free {
            void operator()(char* bytes) const { std::free(bytes); }
        };
        std::unique_ptr<char, Free> bytes_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    struct Group {
        std::string_view path;  // in texts_, ended by a NUL
        std::optional<FileIdentity> identity;
        int fd = -1;
        std::uint64_t lastUse = 0;
        // The runs before this one hold nothing of the group's that is not in its file yet.
        std::uint32_t firstUnwrittenRun = 0;
        // A write failed: the file must end there, not go on after a gap.
        bool failed = false;
    };

    // Lines of the log: `size` bytes of `group`, after those of the entries before.
    struct Entry {
        std::uint32_t group;
        std::uint32_t size;
    };
    static constexpr std::uint32_t kWritten = static_cast<std::uint32_t>(-1);

    // Lines of the log sorted by group, in the spill file from `offset`: group g's are those
    // from starts[g] to starts[g + 1]. Groups filed later have none.
    struct Run {
        std::uint64_t offset;
        std::vector<std::uint32_t> starts;
        std::uint32_t Start(std::size_t group) const {
            return group < starts.size() ? starts[group] : starts.back();
        }
        std::uint32_t Size(std::size_t group) const { return Start(group + 1) - Start(group); }
    };

    // Opens a group file with `open`, making room among the open descriptors first, and disk
    // space when a full disk refuses a new file. Gives -1 on failure.
    int OpenFile(const std::function<int()>& open);
    bool EnsureOpen(Group& group);
    void CloseLeastRecentlyUsed();
    bool CloseFile(Group& group);
    // Appends `pieces`, of which `written` bytes are in the file already, to the group's file.
    // When the disk is full, space is freed (FreeSpace) and the write goes on; a write that
    // fails for good leaves the file cut back to its last whole line.
    bool Write(Group& group, std::span<const std::string_view> pieces, bool mayWriteOutSpill,
               std::uint64_t written = 0);
    // Frees disk space for a file that met a full disk: the space makeRoom_ gives, then, when
    // `mayWriteOutSpill`, the spill file's. False when none is left to free.
    bool FreeSpace(bool mayWriteOutSpill);
    // Writes what the runs hold of the group's and is not in its file yet, then `pieces`.
    bool WriteThrough(std::size_t group, std::span<const std::string_view> pieces);
    // The group's lines still in the log leave it, written with `more` after them.
    bool WriteNow(std::size_t group, std::span<const std::string_view> more);
    // Sorts the log by group into sorted_.
    void SortLog();
    std::string_view Sorted(std::size_t group) const;
    // Sorts the log, then writes each group's share or puts it in a new run.
    bool Flush();
    // Writes every group's lines from the runs, and from sorted_ when `withSorted`, forgets the
    // runs and empties the spill file.
    bool WriteOut(bool withSorted);
    // Gives back the spill file's space of the runs' lines of the groups before `end`, read
    // already; `givenBack` holds where each run's freed space ends.
    void GiveBackSpill(std::size_t end, std::vector<std::uint64_t>& givenBack) const;
    // The lines of group g, of the groups from `first` whose runs' lines were read into `block`,
    // run r's from blockOffsets[r].
    void PiecesOf(std::size_t g, std::size_t first, const char* block,
                  std::span<const std::uint64_t> blockOffsets, bool withSorted,
                  std::vector<std::string_view>& pieces) const;
    // Writes the lines of the groups from `first` to `end` and closes their files.
    bool WriteBlock(std::size_t first, std::size_t end, const char* block,
                    std::span<const std::uint64_t> blockOffsets, bool withSorted);
    // True once keepGoing_ answered false; asked from the calling thread only.
    bool StopAsked();
    // Tells the user, the first time, `message`, the file, the cause of `error` and the line.
    bool Fail(std::string_view message, std::string_view path, int error, std::uint64_t line = 0);
    // The group's file ends with what it holds now.
    bool Fail(std::string_view message, Group& group, int error);

    const MessageSink& showMessage_;
    const std::string spillDirectory_;
    const std::size_t logLimit_;
    const unsigned writers_;
    std::vector<Group> groups_;

    Bytes log_;
    std::vector<Entry> entries_;
    Bytes sorted_;
    std::vector<std::uint32_t> sortedStarts_;  // as Run::starts, in sorted_
    std::vector<std::uint32_t> cursors_;

    int spill_ = -1;
    bool spillFailed_ = false;
    std::uint64_t spillSize_ = 0;
    std::uint64_t spilledBytes_ = 0;  // in all, also what a write-out emptied
    std::vector<Run> runs_;
    std::size_t runStarts_ = 0;  // in all runs, which they cost in memory
    bool writingOut_ = false;

    std::vector<std::string_view> pieces_;

    std::uint64_t appendedBytes_ = 0;
    std::atomic<std::uint64_t> writtenBytes_ = 0;
    std::function<bool()> keepGoing_;
    bool cancelled_ = false;
    std::function<bool()> makeRoom_;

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
    std::vector<std::string_view> keys_;  // in texts_
    TextStore texts_;
    // Two names of one file (a hard link, a case-insensitive file system) share one group: open
    // addressing over group numbers plus one, by their files' identities, at most half full.
    std::size_t IdentitySlot(const FileIdentity& identity) const;
    std::vector<std::uint32_t> byIdentity_ = std::vector<std::uint32_t>(64);
    std::size_t identities_ = 0;
    std::vector<std::size_t> openGroups_;
    LineBuffer line_;  // one formatted line
    std::uint64_t useClock_ = 0;
    bool failed_ = false;
};

}  // namespace tarvelin
