// The group files of one run: a table from key to group, a pool of open files, a spill file
// for the lines that wait, and the write-out that puts every group's lines in its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/line_buffer.h"
#include "conversion/store/file_pool.h"
#include "conversion/store/group_buffers.h"
#include "conversion/store/group_log.h"
#include "conversion/store/group_table.h"
#include "conversion/store/spill.h"
#include "platform/folder.h"
#include "platform/regular_file.h"

namespace tarvelin {

// Gathers the lines of many groups and writes each group's in large pieces, so that the files
// on disk end up as if every line had been appended on its own, in order. Holds at most
// kMaxOpenFiles descriptors and the buffered bytes, whatever the number of groups.
//
// While the run's groups are few enough for a buffer each (the open files and the log's memory
// tell how many), each group's lines go to its buffer, written to its file whenever it fills.
// The first group past those ends the streaming for the rest of the run: every buffer is written
// out, and from then on lines are appended to one log, in the order they come.
//
// When the log is full its lines are sorted by group: a group with much to write gets it written
// to its file at once; the others' go, as one sorted run, to the spill file. At the end the
// log's lines join the runs, and each group file is written once, from its pieces of every run,
// so that with many groups a file is opened twice (created when its key is first seen, then
// written) rather than once per overflow; the log's memory reads the runs back.
class GroupFiles {
public:
    static constexpr std::size_t kMaxOpenFiles = FilePool::kMaxOpenFiles;
    static constexpr std::size_t kMaxBufferedBytes = std::size_t{16} << 20;
    static constexpr std::size_t kNoGroup = GroupTable::kNoGroup;

    // The path of the file of the group of `key`, where it is to stand and as messages name it.
    using PathOf = std::function<std::string(std::string_view key)>;

    // The files are made in `in`, under their paths' file names, until a commit gives them
    // their paths. The spill file goes in `spillDirectory` (empty: no spilling, every group's
    // lines are written out when the log is full); `bufferedBytes` is the size of the log.
    GroupFiles(const MessageSink& showMessage, const Folder& in, PathOf pathOf,
               std::string spillDirectory = {}, std::size_t bufferedBytes = kMaxBufferedBytes);
    GroupFiles(const GroupFiles&) = delete;
    GroupFiles& operator=(const GroupFiles&) = delete;
    // Closes what is open; call Finish first, which alone writes what is buffered.
    ~GroupFiles() = default;

    // How keys are hashed: the parsing threads hash them, so that Find need not.

    // The group opened under `key`, whose GroupHash is `hash`, or kNoGroup.
    std::size_t Find(std::string_view key, std::size_t hash) const {
        return table_.Find(key, static_cast<std::uint32_t>(hash));
    }

    // Makes the group file of `key` and files it under `key`; a name that another group of this
    // run made already gives its group. Answers kNoGroup, after telling the user, when the file
    // can't be made or anything else stands at its name; the message names `line`, the
    // record's, when it is known.
    std::size_t Open(std::string_view key, std::size_t hash, std::uint64_t line = 0);

    // Appends `lines`, as LayOutLine makes them, to the group. False after a write
    // error, told to the user.
    bool Append(std::size_t group, std::string_view lines);
    // Appends the one line "first;second"; a huge one goes to disk without a copy.
    bool Append(std::size_t group, std::string_view first, std::string_view second);

    // Writes everything buffered and closes every file. False when one of them failed; only the
    // first failure is told.
    bool Finish();

    // How many bytes of lines went through the spill file.
    std::uint64_t SpilledBytes() const { return spill_.SpilledBytes(); }

    // Bytes of lines appended so far, and how many of them are in their files.
    std::uint64_t AppendedBytes() const { return appendedBytes_; }
    std::uint64_t WrittenBytes() const { return writtenBytes_; }
    // How many files the groups have: two names of one file count once.
    std::size_t FileCount() const { return table_.size(); }

    // Asked now and then while the groups' lines are written out, from the calling thread;
    // answering false stops the write-out, leaving the files incomplete, for RemoveFiles. Set
    // before Finish: a write-out while reading frees memory and is not to be stopped.
    void SetKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }
    // True when Finish stopped because keepGoing answered false.
    bool Cancelled() const { return cancelled_; }

    // Asked, once, to free disk space when a file meets a full disk or a quota; answers true
    // when it freed some, and the write goes on.
    void SetMakeRoom(std::function<bool()> makeRoom) { makeRoom_ = std::move(makeRoom); }

    // Told of each group file the run makes, once it exists, from the calling thread.
    void SetMadeFile(std::function<void()> madeFile) { madeFile_ = std::move(madeFile); }

    // Asked before a group's file is made, with the file name it is to have: 0 when it may have
    // it, else why not, as messages tell causes.
    using MayTake = std::function<int(const std::string& name)>;
    void SetMayTake(MayTake mayTake) { mayTake_ = std::move(mayTake); }

    // Closes every file: before they are committed or discarded, which Windows does to no open
    // file.
    void CloseAll();

private:
    std::string PathOfGroup(std::size_t group) const { return pathOf_(table_.KeyOf(group)); }
    std::string NameOfGroup(std::size_t group) const { return NameIn(PathOfGroup(group)); }
    static std::string NameIn(const std::string& path);
    // Opens a group file with `open`, making room among the open descriptors first, and disk
    // space when a full disk refuses a new file.
    Result<OpenedFile> OpenFile(const std::function<Result<OpenedFile>()>& open);
    // The group's open file, opened again when it was closed; kNoHandle on failure, told.
    NativeHandle Descriptor(std::size_t group);
    void CloseLeastRecentlyUsed();
    // Files the group's file under its identity now, telling madeFile_ of a new one.
    void SetIdentity(std::size_t group, const std::optional<FileIdentity>& identity);
    bool CloseFile(std::size_t group);
    // Appends `pieces`, of which `written` bytes are in the file already, to the group's file.
    // When the disk is full, space is freed (FreeSpace) and the write goes on; a write that
    // fails for good leaves the file cut back to its last whole line.
    bool Write(std::size_t group, std::span<const std::string_view> pieces, bool mayWriteOutSpill,
               std::uint64_t written = 0);
    // Frees disk space for a file that met a full disk: the space makeRoom_ gives, then, when
    // `mayWriteOutSpill`, the spill file's. False when none is left to free.
    bool FreeSpace(bool mayWriteOutSpill);
    // The first run whose lines of the group are not in its file yet.
    std::size_t FirstUnwrittenRun(std::size_t group) const;
    // Writes what the runs hold of the group's and is not in its file yet, then `pieces`.
    bool WriteThrough(std::size_t group, std::span<const std::string_view> pieces);
    // The group's lines still in its buffer or the log leave them, written with `more` after.
    bool WriteNow(std::size_t group, std::span<const std::string_view> more);
    // Appends whole lines to the group's buffer, writing it whenever it fills.
    bool Stream(std::size_t group, std::string_view lines);
    // Writes what the group's buffer holds and empties it.
    bool WriteBuffer(std::size_t group);
    // Writes every buffer out and frees them: from then on lines go to the log.
    bool StopStreaming();
    // Finish while streaming: every buffer is written and every file closed.
    bool FinishStreaming();
    // Sorts the log, then writes each group's lines or puts them in a new run.
    bool Flush();
    // Puts the sorted log's lines in a new run; what the spill file can't take is written out.
    bool SpillLog();
    // Writes every group's lines from the runs, and from the sorted log when `withLog`, forgets
    // the runs and empties the spill file.
    bool WriteOut(bool withLog);
    // Writes the lines of the groups of the block `reader` read into `block`, from `first` to
    // `end`, each file opened for it and closed after.
    bool WriteBlock(std::size_t first, std::size_t end, const Spill::Reader& reader,
                    const char* block, bool withLog);
    // The pieces of a group of a block: from the runs, then from the log when `withLog`.
    void PiecesOf(std::size_t group, const Spill::Reader& reader, const char* block, bool withLog,
                  std::vector<std::string_view>& pieces) const;
    // True once keepGoing_ answered false; asked from the calling thread only.
    bool StopAsked();
    // Tells the user, the first time, `message`, the file, the cause of `error` and the line.
    bool Fail(std::string_view message, std::string_view path, int error, std::uint64_t line = 0);
    // The group's file ends with what it holds now.
    bool Fail(std::string_view message, std::size_t group, int error);

    const MessageSink& showMessage_;
    const Folder& in_;
    const PathOf pathOf_;
    const std::size_t logLimit_;
    GroupTable table_;
    FilePool pool_;
    Spill spill_;
    // Groups whose lines of the runs before this one were written when a huge line came.
    std::unordered_map<std::size_t, std::size_t> writtenThrough_;
    bool writingOut_ = false;

    GroupBuffers buffers_;
    bool streaming_;
    GroupLog log_;

    std::uint64_t appendedBytes_ = 0;
    std::uint64_t writtenBytes_ = 0;
    std::function<bool()> keepGoing_;
    bool cancelled_ = false;
    std::function<bool()> makeRoom_;
    std::function<void()> madeFile_;
    MayTake mayTake_;
    LineBuffer line_;  // one formatted line
    bool failed_ = false;
};

}  // namespace tarvelin
