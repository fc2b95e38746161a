// Lines set aside until the end of a run, when each group file is written once: runs of lines,
// each sorted by group, in a temporary file that goes however the run ends. A run is indexed by
// the groups it holds only, and its index lies in the file after its lines, so that a million
// groups cost no memory between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/unique_handle.h"

namespace tarvelin {

class Spill {
public:
    // The file goes in `directory`; empty: nothing is ever spilled.
    explicit Spill(std::string directory) : directory_(std::move(directory)) {}
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;

    // True when runs can be added: the file is made the first time; `freeDescriptor` closes
    // another file when descriptors run short, false when it has none left to close. Once the
    // file could not be made or could not grow, false for good.
    bool Ready(const std::function<bool()>& freeDescriptor);

    // Adds a run: StartRun, once Ready, then Add for each group with lines, the groups
    // ascending, then EndRun. A run that the file can't take all of is not added, nor any after it.
    void StartRun();
    // Adds the group's `lines` to the run, until the file can't take them.
    Status Add(std::uint32_t group, std::span<const std::string_view> lines);
    // Fails when the run could not be written whole: what was written goes.
    Status EndRun();

    std::size_t RunCount() const { return runs_.size(); }
    // What reading every run side by side takes of memory.
    std::uint64_t ReaderMemory() const { return readerMemory_; }
    // Bytes of lines that went through the file, also those read back since.
    std::uint64_t SpilledBytes() const { return spilledBytes_; }

    // Calls `take` with each of the group's shares in the runs from `firstRun` on, in order, read
    // into `buffer`, until `take` answers false; fails when one can't be read.
    Status ForEachShare(std::size_t group, std::size_t firstRun, std::string& buffer,
                        const std::function<bool(std::string_view)>& take) const;

    // Forgets every run and gives the file's space back.
    void Clear();
    // Closes the file, which goes with it.
    void Close();

    // Reads the runs back in the groups' order, a block of groups at a time.
    class Reader;

private:
    struct Run {
        std::uint64_t offset;  // of its lines
        std::uint64_t size;    // of its lines
        std::uint64_t indexOffset;
        std::uint64_t indexSize;
    };
    // Decodes a run's index from the file, share after share.
    class IndexCursor {
    public:
        IndexCursor(NativeHandle fd, const Run& run);
        // False past the last share, or when the index could not be read (failed()).
        bool valid() const { return valid_; }
        bool failed() const { return !failure_.ok(); }
        const Status& failure() const { return failure_; }
        std::uint32_t group() const { return group_; }
        std::uint32_t size() const { return size_; }
        // Where the share starts in the run's lines; past the last, where they end.
        std::uint64_t at() const { return at_; }
        // Where the index is read to, in the file.
        std::uint64_t readTo() const { return next_; }
        void Next();

    private:
        bool ReadNumber(std::uint64_t& number);

        NativeHandle fd_;
        std::uint64_t next_;  // in the file, after what buffer_ holds
        std::uint64_t end_;
        std::string buffer_;
        std::size_t used_ = 0;
        std::uint32_t group_ = 0;
        std::uint32_t size_ = 0;
        std::uint64_t at_ = 0;
        bool started_ = false;
        bool valid_ = false;
        Status failure_;
    };

    // Writes the run's buffered lines, until the run meets an error.
    Status WriteBuffered();

    const std::string directory_;
    UniqueHandle file_;  // it has no name: closing removes it
    bool failed_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t spilledBytes_ = 0;
    std::uint64_t readerMemory_ = 0;
    std::vector<Run> runs_;
    // The run being added: its start, its lines' size, its index, its lines not yet written.
    Run run_{};
    std::uint32_t previousGroup_ = 0;
    std::string index_;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    Status runError_;  // what stopped the run
};

class Spill::Reader {
public:
    explicit Reader(const Spill& spill);

    // Takes the next block: the groups from `first` whose shares together fit `capacity` bytes,
    // and are few enough for a table of them to take less, or the group `first` alone when its
    // own do not. Answers where the block ends.
    std::size_t Measure(std::size_t first, std::size_t groupCount, std::size_t capacity);
    // Bytes of the block's shares.
    std::uint64_t Bytes() const { return bytes_; }

    // Reads the block's shares into `buffer`, of at least Bytes() bytes; fails when they can't all
    // be read.
    Status Read(char* buffer);
    // The pieces of `group`, within the block read into `buffer`, of the runs from `firstRun` on.
    void PiecesOf(std::size_t group, std::size_t firstRun, const char* buffer,
                  std::vector<std::string_view>& pieces) const;

    // For a block of one group whose shares do not fit: how many it has, and each read into
    // `buffer` (failing when it can't be), with the run it comes from.
    std::size_t ShareCount() const { return shares_.size(); }
    Status ReadShare(std::size_t share, char* buffer, std::string_view& piece,
                     std::size_t& run) const;

    // Gives back the disk space of the lines of the blocks taken so far.
    void GiveBack();

private:
    struct Taken {
        std::uint32_t run;
        std::uint32_t size;
        std::uint32_t at;  // in the run's lines, which are within a log's size
    };
    const Spill& spill_;
    std::vector<IndexCursor> cursors_;
    std::vector<std::uint64_t> blockStart_;    // in each run's lines
    std::vector<std::uint64_t> blockOffsets_;  // in the buffer
    // File offsets up to which each run's lines, and its index, gave their space back.
    std::vector<std::uint64_t> givenBack_;
    std::vector<std::uint64_t> indexGivenBack_;
    std::vector<Taken> shares_;
    std::vector<std::uint32_t> groupStarts_;  // in shares_, of each group of the block
    std::size_t first_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace tarvelin
