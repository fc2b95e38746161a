#include "conversion_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "base_lock.h"
#include "group_files.h"
#include "messages.h"
#include "native_files.h"
#include "old_outputs.h"
#include "parse_pipeline.h"
#include "paths.h"
#include "record_reader.h"

namespace tarvelin {
namespace {

constexpr char kDelimiter = ';';

// The first character of the key fields that a group name can't hold, or none.
std::optional<char> ForbiddenIn(std::string_view field9, std::string_view qualifier) {
    const std::optional<char> inField9 = ForbiddenNameCharacter(field9);
    return inField9 ? inField9 : ForbiddenNameCharacter(qualifier);
}

// What committing batches reuses from one to the next.
struct CommitScratch {
    std::vector<std::size_t> resolved;    // the batch's groups' files
    std::vector<std::uint64_t> lastSeen;  // by file: the last batch that had it
    Batch withRecords;                    // a batch parsed again, with all its records
    std::vector<std::uint32_t> groupIndex;
};

// Where resolving a batch's groups stopped: at the batch's number of the first group whose
// file can't be opened (told already) or at which the user cancelled, or at groupCount.
struct Resolution {
    std::size_t end;
    bool cancelled;
};

// Finds or opens the group file of each group of a batch, in the order their first records
// come. Opening tens of thousands of new files takes a while: the user may cancel in between.
Resolution ResolveGroups(const Batch& batch, std::uint64_t linesBefore, const std::string& base,
                         GroupFiles& groups, std::vector<std::size_t>& resolved,
                         const MessageSink& showMessage, const std::function<bool()>& keepGoing) {
    constexpr std::size_t kOpensBetweenChecks = 256;
    resolved.clear();
    std::size_t opened = 0;
    for (std::size_t g = 0; g < batch.groupCount; ++g) {
        const BatchGroup& batchGroup = batch.groups[g];
        std::size_t group = groups.Find(batchGroup.key, batchGroup.hash);
        if (group == GroupFiles::kNoGroup) {
            if (++opened % kOpensBetweenChecks == 0 && !keepGoing())
                return {g, true};
            // The name is made only for a key not seen before. A key already filed passed the
            // test below when it was opened; the test holds alike for the parts as read and in
            // UTF-8, since the bytes it refuses are ASCII.
            const Record& first = batchGroup.first;
            const std::string_view qualifier = first.field7.empty() ? first.field8 : first.field7;
            const std::string path = GroupFileName(base, GroupName(first.field9, qualifier));
            const std::uint64_t line = linesBefore + first.lineInChunk;
            if (const std::optional<char> forbidden = ForbiddenIn(first.field9, qualifier)) {
                showMessage(messages::Problem(messages::kOpenError, path,
                                              messages::ForbiddenCharacter(*forbidden), line));
                return {g, false};
            }
            group = groups.Open(batchGroup.key, batchGroup.hash, path, line);
            if (group == GroupFiles::kNoGroup)
                return {g, false};
        }
        resolved.push_back(group);
    }
    return {batch.groupCount, false};
}

// True when two of the batch's groups go to one file ("A" with "x", and "A-x"): their lines must
// then be interleaved as the records come.
bool ShareAFile(const std::vector<std::size_t>& resolved, std::vector<std::uint64_t>& lastSeen,
                std::uint64_t batchNumber) {
    for (const std::size_t group : resolved) {
        if (group >= lastSeen.size())
            lastSeen.resize(group + 1, 0);
        if (lastSeen[group] == batchNumber)
            return true;
        lastSeen[group] = batchNumber;
    }
    return false;
}

enum class Commit { Done, Stopped, Cancelled };

// Writes a batch's records to their group files. Stopped: the run stops in it, and why was told.
// Every record before the one that stops it, or before the user cancelled, is written, and
// nothing after.
Commit CommitBatch(const Batch& batch, char delimiter, std::uint64_t batchNumber,
                   std::uint64_t linesBefore, const std::string& base, GroupFiles& groups,
                   CommitScratch& scratch, const MessageSink& showMessage,
                   const std::function<bool()>& keepGoing) {
    std::vector<std::size_t>& resolved = scratch.resolved;
    const Resolution resolution =
        ResolveGroups(batch, linesBefore, base, groups, resolved, showMessage, keepGoing);
    const bool whole = resolution.end == batch.groupCount;
    if (whole && batch.linesGrouped && !ShareAFile(resolved, scratch.lastSeen, batchNumber)) {
        for (std::size_t g = 0; g < batch.groupCount; ++g) {
            if (!groups.Append(resolved[g], batch.groups[g].lines.view()))
                return Commit::Stopped;
        }
        return Commit::Done;
    }
    // One by one, up to the first record of the group where resolving stopped.
    const Batch& all = batch.recordsKept ? batch : scratch.withRecords;
    if (!batch.recordsKept)
        ParseChunk(*batch.chunk, delimiter, true, scratch.withRecords, scratch.groupIndex);
    const std::size_t end = whole ? all.records.size() : all.groups[resolution.end].firstRecord;
    for (std::size_t r = 0; r < end; ++r) {
        const Record& record = all.records[r];
        if (!record.field9.empty() &&
            !groups.Append(resolved[record.group], record.field1, record.name))
            return Commit::Stopped;
    }
    if (whole)
        return Commit::Done;
    return resolution.cancelled ? Commit::Cancelled : Commit::Stopped;
}

}  // namespace

bool ConvertRecords(int input, const std::string& inputPath, const std::string& base,
                    char delimiter, const MessageSink& showMessage, const ProgressSink& progress,
                    const RunOptions& options) {
    DeleteOldOutputs(base, kOutputExtension);
    const std::string_view directory = SplitAtFileName(base).directory;
    GroupFiles groups(showMessage, directory.empty() ? std::string(".") : std::string(directory),
                      options.bufferedBytes, options.parse.workers);
    ParsePipeline pipeline(input, delimiter, options.parse);
    const std::uint64_t totalBytes = progress ? FileSize(input) : 0;
    CommitScratch scratch;
    std::uint64_t linesBefore = 0;
    std::uint64_t bytesDone = 0;
    const std::function<bool()> keepGoing = [&] {
        return !progress || progress(bytesDone, totalBytes);
    };
    for (std::uint64_t batchNumber = 1;; ++batchNumber) {
        const Batch& batch = pipeline.Next();
        const Commit commit = CommitBatch(batch, delimiter, batchNumber, linesBefore, base, groups,
                                          scratch, showMessage, keepGoing);
        if (commit == Commit::Stopped)
            break;
        if (commit == Commit::Cancelled) {
            showMessage(std::string(messages::kCancelled));
            break;
        }
        if (batch.end == Batch::End::Input)
            return groups.Finish();
        if (batch.end == Batch::End::ReadError) {
            showMessage(messages::Problem(messages::kReadError, inputPath,
                                          messages::Cause(batch.readError)));
            break;
        }
        if (batch.end == Batch::End::Incomplete) {
            showMessage(std::string(messages::kIncompleteRecordLine) +
                        std::to_string(linesBefore + batch.lines) +
                        std::string(messages::kIncompleteRecordFile) + inputPath);
            break;
        }
        linesBefore += batch.lines;
        bytesDone = batch.endOffset;
        if (!keepGoing()) {
            showMessage(std::string(messages::kCancelled));
            break;
        }
    }
    groups.Finish();
    return false;
}

bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress) {
    return ConvertFile(path, showMessage, progress, RunOptions());
}

bool ConvertFile(const std::string& path, const MessageSink& showMessage,
                 const ProgressSink& progress, const RunOptions& options) {
    // Anything but a regular file, or a link to one, is refused before a single old group file
    // is deleted. O_NONBLOCK keeps a FIFO from blocking the open.
    struct stat status;
    const int input = OpenRegularFile(path, O_RDONLY | O_NONBLOCK, status);
    if (input < 0) {
        const int error = errno;
        showMessage(messages::Problem(messages::kOpenError, path, messages::Cause(error)));
        return false;
    }
    const std::string base = BasePath(path);
    // Held from before the old outputs go until the last group file is written.
    const BaseLock lock(base);
    if (lock.state() == BaseLock::State::Busy) {
        showMessage(std::string(messages::kAlreadyRunning) + base);
        ::close(input);
        return false;
    }
    bool converted = false;
    try {
        converted = ConvertRecords(input, path, base, kDelimiter, showMessage, progress, options);
    } catch (const std::bad_alloc&) {
        // A line too long for the memory at hand: the run stops as for a read error.
        showMessage(messages::Problem(messages::kReadError, path, messages::Cause(ENOMEM)));
    }
    ::close(input);
    return converted;
}

}  // namespace tarvelin
