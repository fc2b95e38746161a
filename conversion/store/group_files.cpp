#include "conversion/store/group_files.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "conversion/messages.h"
#include "conversion/parse/group_key.h"
#include "conversion/store/group_file_io.h"
#include "platform/native_files.h"
#include "platform/unique_handle.h"

namespace tarvelin {
namespace {

// A group with this much in a full log gets it written to its file rather than spilled: one
// write of this size costs less than reading it back.
constexpr std::size_t kDirectWriteBytes = std::size_t{64} << 10;

// Runs are addressed with 32 bits.
constexpr std::size_t kMaxLogBytes = std::size_t{1} << 30;

// The write-out reads every run side by side, through a buffer for each run's index: past this
// many runs, or once those buffers would take half the log's memory, the runs' lines are written
// out and the runs forgotten, so that memory stays bounded on an export of any size.
constexpr std::size_t kMaxRuns = 256;

}  // namespace

GroupFiles::GroupFiles(const MessageSink& showMessage, const Folder& in, PathOf pathOf,
                       std::string spillDirectory, std::size_t bufferedBytes)
    : showMessage_(showMessage),
      in_(in),
      pathOf_(std::move(pathOf)),
      logLimit_(std::clamp<std::size_t>(bufferedBytes, 1, kMaxLogBytes)),
      spill_(std::move(spillDirectory)),
      buffers_(std::min(kMaxOpenFiles, logLimit_ / GroupBuffers::kBufferBytes)),
      streaming_(buffers_.groups() > 0),
      log_(logLimit_) {}

std::size_t GroupFiles::Open(std::string_view key, std::size_t hash, std::uint64_t line) {
    const std::string path = pathOf_(key);
    const std::string name = NameIn(path);
    if (const int refused = mayTake_ ? mayTake_(name) : 0; refused != 0) {
        Fail(messages::kOpenError, path, refused, line);
        return kNoGroup;
    }
    Result<OpenedFile> opened = OpenFile([&] { return CreateGroupFile(in_, name); });
    const bool created = opened.ok();
    int cause = opened.status().cause();
    std::size_t known = kNoGroup;
    if (!created && cause == EEXIST) {
        // Ours only when it is the file of another group of this run: a name that differs in
        // case only, on Windows, or a group file another program moved here.
        opened = OpenFile([&] { return OpenGroupFile(in_, name); });
        cause = opened.status().cause();
        const std::optional<FileIdentity> identity =
            opened.ok() ? opened->status.identity : std::nullopt;
        known = identity ? table_.FindFile(*identity) : kNoGroup;
        if (opened.ok() && (known == kNoGroup || opened->status.links != 1)) {
            opened = Status(EEXIST, in_.path() + name);
            cause = EEXIST;
        }
        // A folder, a FIFO or a link says what it is; a file we may not open is someone else's.
        if (!opened.ok() && (cause == EACCES || cause == EPERM || cause == EEXIST))
            cause = HeldByAnotherProgram(in_.path() + name) ? messages::kFileInUse : EEXIST;
    }
    if (!opened.ok()) {
        Fail(messages::kOpenError, path, cause, line);
        return kNoGroup;
    }
    const std::optional<FileIdentity> identity = opened->status.identity;
    if (created && identity && madeFile_)
        madeFile_();
    const auto hash32 = static_cast<std::uint32_t>(hash);
    if (known != kNoGroup) {
        if (HoldsFile(in_, NameOfGroup(known), *identity)) {
            opened->file.Reset();
            table_.AddKey(key, hash32, known);
            return known;
        }
        // The known group's file went (another program deleted or moved it) and its identity
        // is this one's now: the known group writes to its own name again.
        if (pool_.Use(known) >= 0)
            CloseFile(known);
    }
    const std::size_t group = table_.Add(key, hash32, identity);
    pool_.Add(group, std::move(opened->file));
    return group;
}

Result<OpenedFile> GroupFiles::OpenFile(const std::function<Result<OpenedFile>()>& open) {
    if (pool_.Full())
        CloseLeastRecentlyUsed();
    for (;;) {
        Result<OpenedFile> opened = open();
        const int cause = opened.status().cause();
        // Descriptors may run short below our own limit when the process has a low one.
        if (!opened.ok() && (cause == EMFILE || cause == ENFILE) && !pool_.empty()) {
            CloseLeastRecentlyUsed();
            continue;
        }
        if (!opened.ok() && IsOutOfSpace(cause) && FreeSpace(false))
            continue;
        return opened;
    }
}

NativeHandle GroupFiles::Descriptor(std::size_t group) {
    if (const NativeHandle fd = pool_.Use(group); fd != kNoHandle)
        return fd;
    const std::string name = NameOfGroup(group);
    std::optional<FileIdentity> identity = table_.IdentityOf(group);
    Result<OpenedFile> opened = OpenFile([&] { return ReopenGroupFile(in_, name, identity); });
    if (!opened.ok()) {
        Fail(messages::kOpenError, group, opened.status().cause());
        return kNoHandle;
    }
    SetIdentity(group, identity);
    const NativeHandle fd = opened->file.get();
    pool_.Add(group, std::move(opened->file));
    return fd;
}

void GroupFiles::CloseLeastRecentlyUsed() {
    CloseFile(pool_.LeastRecentlyUsed());
}

bool GroupFiles::CloseFile(std::size_t group) {
    if (const int error = pool_.Close(group); error != 0)
        return Fail(messages::kWriteError, group, error);
    return true;
}

bool GroupFiles::Append(std::size_t group, std::string_view lines) {
    appendedBytes_ += lines.size();
    if (streaming_ && table_.size() <= buffers_.groups())
        return Stream(group, lines);
    // Lines buffered before still go first.
    if (streaming_ && !StopStreaming())
        return false;
    if (lines.size() >= kGroupWriteBytes || !log_.FitsEmpty(lines.size()))
        return WriteNow(group, {&lines, 1});
    bool written = true;
    if (!log_.Fits(lines.size()))
        written = Flush();
    log_.Append(static_cast<std::uint32_t>(group), lines);
    return written;
}

bool GroupFiles::Append(std::size_t group, std::string_view first, std::string_view second) {
    if (IsHugeLine(first, second)) {
        if (streaming_ && table_.size() > buffers_.groups() && !StopStreaming())
            return false;
        appendedBytes_ += LineLength(first, second);
        return WriteNow(group, LinePieces(first, second));
    }
    line_.Clear();
    line_.AppendLine(first, second);
    return Append(group, line_.view());
}

bool GroupFiles::Write(std::size_t group, std::span<const std::string_view> pieces,
                       bool mayWriteOutSpill, std::uint64_t written) {
    for (;;) {
        if (table_.Has(group, GroupTable::kFailed))
            return false;
        const NativeHandle fd = Descriptor(group);
        if (fd == kNoHandle)
            return false;
        const std::uint64_t before = written;
        const Status whole = WriteAll(fd, pieces, written);
        writtenBytes_ += written - before;
        if (whole.ok())
            return true;
        // The write goes on where it stopped once space is freed.
        const int error = whole.cause();
        if (!IsOutOfSpace(error) || !FreeSpace(mayWriteOutSpill)) {
            CutBackToWholeLines(pool_.Use(group), pieces, written);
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
    if (!mayWriteOutSpill || spill_.RunCount() == 0 || writingOut_)
        return false;
    WriteOut(false);
    return true;
}

std::size_t GroupFiles::FirstUnwrittenRun(std::size_t group) const {
    const auto through = writtenThrough_.find(group);
    return through == writtenThrough_.end() ? 0 : through->second;
}

bool GroupFiles::WriteThrough(std::size_t group, std::span<const std::string_view> pieces) {
    if (table_.Has(group, GroupTable::kSpilled)) {
        // The group's spilled lines go first, a run's share at a time, so that a full disk met
        // while writing them can still be met by writing out the other groups' lines.
        std::string share;
        bool taken = true;
        const Status read = spill_.ForEachShare(group, FirstUnwrittenRun(group), share,
                                                [&](std::string_view lines) {
                                                    return taken = Write(group, {&lines, 1}, false);
                                                });
        // A write that failed was told; a share that could not be read is told here.
        if (!taken)
            return false;
        if (!read.ok())
            return Fail(messages::kWriteError, group, read.cause());
        writtenThrough_[group] = spill_.RunCount();
    }
    return Write(group, pieces, true);
}

bool GroupFiles::Stream(std::size_t group, std::string_view lines) {
    while (!lines.empty()) {
        // As much as a buffer is written from where it is, without a copy.
        if (buffers_.LinesOf(group).empty() && lines.size() >= GroupBuffers::kBufferBytes)
            return Write(group, {&lines, 1}, false);
        lines = buffers_.Fill(group, lines);
        if (!lines.empty() && !WriteBuffer(group))
            return false;
    }
    return true;
}

bool GroupFiles::WriteBuffer(std::size_t group) {
    const std::string_view lines = buffers_.LinesOf(group);
    const bool written = lines.empty() || Write(group, {&lines, 1}, false);
    buffers_.Empty(group);
    return written;
}

bool GroupFiles::StopStreaming() {
    streaming_ = false;
    bool written = true;
    for (std::size_t group = 0; group < buffers_.groups(); ++group)
        written = WriteBuffer(group) && written;
    buffers_.Release();
    return written;
}

bool GroupFiles::FinishStreaming() {
    // Each file is opened again for its last lines, as the write-out opens it: one that another
    // program linked or replaced meanwhile gets none.
    bool finished = true;
    while (!pool_.empty())
        finished = CloseFile(pool_.Last()) && finished;
    for (std::size_t group = 0; group < table_.size(); ++group) {
        if (StopAsked())
            break;
        finished = WriteBuffer(group) && finished;
    }
    buffers_.Release();
    streaming_ = false;
    while (!pool_.empty())
        finished = CloseFile(pool_.Last()) && finished;
    spill_.Close();
    return finished && !failed_ && !cancelled_;
}

bool GroupFiles::WriteNow(std::size_t group, std::span<const std::string_view> more) {
    std::vector<std::string_view> pieces;
    if (streaming_) {
        const std::string_view buffered = buffers_.LinesOf(group);
        if (!buffered.empty())
            pieces.push_back(buffered);
        pieces.insert(pieces.end(), more.begin(), more.end());
        const bool written = Write(group, pieces, false);
        buffers_.Empty(group);
        return written;
    }
    log_.Take(static_cast<std::uint32_t>(group), pieces);
    pieces.insert(pieces.end(), more.begin(), more.end());
    return WriteThrough(group, pieces);
}

bool GroupFiles::Flush() {
    log_.Sort(table_.size());
    const bool spilling = spill_.Ready([this] {
        if (pool_.empty())
            return false;
        CloseLeastRecentlyUsed();
        return true;
    });
    bool written = true;
    bool toSpill = false;
    // A group with lines in the runs keeps to them: its file is written once, at the end.
    log_.ForEachGroup([&](std::uint32_t g, std::span<const std::string_view> lines) {
        std::size_t size = 0;
        for (const std::string_view piece : lines)
            size += piece.size();
        if (spilling && (size < kDirectWriteBytes || table_.Has(g, GroupTable::kSpilled))) {
            toSpill = true;
            return true;
        }
        written = WriteThrough(g, lines) && written;
        log_.Forget(g);
        return true;
    });
    if (toSpill)
        written = SpillLog() && written;
    log_.Clear();
    if (spill_.RunCount() >= kMaxRuns || spill_.ReaderMemory() > logLimit_ / 2)
        written = WriteOut(false) && written;
    return written;
}

bool GroupFiles::SpillLog() {
    spill_.StartRun();
    log_.ForEachGroup([this](std::uint32_t g, std::span<const std::string_view> lines) {
        return spill_.Add(g, lines).ok();
    });
    if (spill_.EndRun().ok()) {
        log_.ForEachGroup([this](std::uint32_t g, std::span<const std::string_view>) {
            table_.Set(g, GroupTable::kSpilled);
            return true;
        });
        return true;
    }
    // What could not be spilled is written out, as it would have been with no spill file, after
    // the runs before it, which give their space back first.
    bool written = WriteOut(false);
    log_.ForEachGroup([&](std::uint32_t g, std::span<const std::string_view> lines) {
        written = Write(g, lines, false) && written;
        return true;
    });
    return written;
}

bool GroupFiles::WriteOut(bool withLog) {
    writingOut_ = true;
    // Each block opens its files anew, one at a time: none stays open beside them.
    bool written = true;
    while (!pool_.empty())
        written = CloseFile(pool_.Last()) && written;
    // Groups are taken in blocks whose lines in all runs fit the log's memory, so that each run
    // is read in one piece per block: into the log, or, when a full disk calls for the runs while
    // the log holds lines, into memory of the same size for the while.
    std::unique_ptr<char[]> spare;
    char* block = nullptr;
    if (spill_.RunCount() > 0 && log_.empty()) {
        block = log_.Block();
    } else if (spill_.RunCount() > 0) {
        spare.reset(new char[log_.capacity()]);
        block = spare.get();
    }
    const std::size_t capacity = log_.capacity();
    Spill::Reader reader(spill_);
    std::vector<std::string_view> pieces;
    for (std::size_t first = 0; first < table_.size();) {
        if (StopAsked())
            break;
        const std::size_t end = reader.Measure(first, table_.size(), capacity);
        if (reader.Bytes() > capacity) {
            // One group with more spilled lines than fit: read back a share at a time.
            std::string_view piece;
            std::size_t run = 0;
            for (std::size_t s = 0; s < reader.ShareCount(); ++s) {
                if (const Status read = reader.ReadShare(s, block, piece, run); !read.ok()) {
                    written = Fail(messages::kWriteError, first, read.cause());
                    break;
                }
                if (run >= FirstUnwrittenRun(first))
                    written = Write(first, {&piece, 1}, false) && written;
            }
            pieces.clear();
            if (withLog)
                log_.PiecesOf(static_cast<std::uint32_t>(first), pieces);
            if (!pieces.empty())
                written = Write(first, pieces, false) && written;
            written = CloseFile(first) && written;
        } else if (const Status read = reader.Read(block); !read.ok()) {
            // The files keep what they hold; lines that can't be read back are not made up.
            for (std::size_t g = first; g < end; ++g)
                written = Fail(messages::kWriteError, g, read.cause());
        } else {
            // In memory now: their disk space is free before the files need it.
            reader.GiveBack();
            written = WriteBlock(first, end, reader, block, withLog) && written;
        }
        reader.GiveBack();
        first = end;
    }
    spill_.Clear();
    table_.ClearAll(GroupTable::kSpilled);
    writtenThrough_.clear();
    writingOut_ = false;
    return written;
}

void GroupFiles::PiecesOf(std::size_t group, const Spill::Reader& reader, const char* block,
                          bool withLog, std::vector<std::string_view>& pieces) const {
    reader.PiecesOf(group, FirstUnwrittenRun(group), block, pieces);
    if (withLog)
        log_.PiecesOf(static_cast<std::uint32_t>(group), pieces);
}

bool GroupFiles::WriteBlock(std::size_t first, std::size_t end, const Spill::Reader& reader,
                            const char* block, bool withLog) {
    // The failures are told once every file of the block is written, in the order of the groups.
    struct Failure {
        std::size_t group;
        std::string_view message;  // empty: try again alone, after a descriptor or space is freed
        int error;
        std::uint64_t written;  // bytes of the group's pieces in its file
    };
    // A file made anew has a new identity, set once the block is written.
    struct NewIdentity {
        std::size_t group;
        std::optional<FileIdentity> identity;
    };
    std::vector<Failure> all;
    std::vector<NewIdentity> identities;
    const auto writeFiles = [&] {
        std::vector<std::string_view> pieces;
        for (std::size_t g = first; g < end; ++g) {
            if (StopAsked())
                break;
            PiecesOf(g, reader, block, withLog, pieces);
            if (pieces.empty() || table_.Has(g, GroupTable::kFailed))
                continue;
            std::optional<FileIdentity> identity = table_.IdentityOf(g);
            Result<OpenedFile> opened = ReopenGroupFile(in_, NameOfGroup(g), identity);
            const int openError = opened.status().cause();
            if (identity != table_.IdentityOf(g))
                identities.push_back({g, identity});
            if (!opened.ok()) {
                const bool retry =
                    openError == EMFILE || openError == ENFILE || IsOutOfSpace(openError);
                all.push_back({g, retry ? "" : messages::kOpenError, openError, 0});
                continue;
            }
            UniqueHandle file = std::move(opened->file);
            std::uint64_t written = 0;
            int error = WriteAll(file.get(), pieces, written).cause();
            writtenBytes_ += written;
            const bool retry = error != 0 && IsOutOfSpace(error) && makeRoom_;
            if (error != 0 && !retry)
                CutBackToWholeLines(file.get(), pieces, written);
            if (const Status closed = file.Close(); !closed.ok() && error == 0)
                error = closed.cause();
            if (error != 0)
                all.push_back({g, retry ? "" : messages::kWriteError, error, written});
        }
    };
    // Memory that runs out is thrown once the identities of the files made are known.
    bool outOfMemory = false;
    try {
        writeFiles();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    for (const NewIdentity& made : identities)
        SetIdentity(made.group, made.identity);
    if (outOfMemory)
        throw std::bad_alloc();
    bool written = true;
    bool freed = false;
    std::vector<std::string_view> pieces;
    for (const Failure& failure : all) {
        if (!failure.message.empty()) {
            written = Fail(failure.message, failure.group, failure.error);
            continue;
        }
        // Space is freed once for all the files that met the full disk; one that meets it
        // again fails as it writes.
        if (IsOutOfSpace(failure.error) && !freed && !(freed = FreeSpace(false))) {
            written = Fail(messages::kWriteError, failure.group, failure.error);
            continue;
        }
        PiecesOf(failure.group, reader, block, withLog, pieces);
        written = Write(failure.group, pieces, false, failure.written) && written;
        written = CloseFile(failure.group) && written;
    }
    return written;
}

void GroupFiles::SetIdentity(std::size_t group, const std::optional<FileIdentity>& identity) {
    // A file made anew, after another program deleted the run's.
    if (identity && identity != table_.IdentityOf(group) && madeFile_)
        madeFile_();
    table_.SetIdentity(group, identity);
}

bool GroupFiles::StopAsked() {
    if (!cancelled_ && keepGoing_ && !keepGoing_())
        cancelled_ = true;
    return cancelled_;
}

void GroupFiles::CloseAll() {
    while (!pool_.empty())
        CloseFile(pool_.Last());
}

std::string GroupFiles::NameIn(const std::string& path) {
    const std::size_t separator = path.find_last_of(kPathSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool GroupFiles::Finish() {
    if (streaming_ && table_.size() <= buffers_.groups())
        return FinishStreaming();
    bool finished = !streaming_ || StopStreaming();
    // With lines in the runs, the log's join them as one more run, and its memory reads them
    // back.
    finished = (spill_.RunCount() == 0 || Flush()) && finished;
    log_.Sort(table_.size());
    finished = WriteOut(true) && finished;
    spill_.Close();
    while (!pool_.empty())
        finished = CloseFile(pool_.Last()) && finished;
    return finished && !failed_ && !cancelled_;
}

bool GroupFiles::Fail(std::string_view message, std::string_view path, int error,
                      std::uint64_t line) {
    if (!failed_)
        showMessage_(messages::Problem(message, path, messages::Cause(error), line));
    failed_ = true;
    return false;
}

bool GroupFiles::Fail(std::string_view message, std::size_t group, int error) {
    table_.Set(group, GroupTable::kFailed);
    return Fail(message, PathOfGroup(group), error);
}

}  // namespace tarvelin
