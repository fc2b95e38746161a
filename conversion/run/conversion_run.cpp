#include "conversion/run/conversion_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "conversion/messages.h"
#include "conversion/parse/parse_pipeline.h"
#include "conversion/parse/parser.h"
#include "conversion/paths.h"
#include "conversion/run/base_lock.h"
#include "conversion/run/run_ending.h"
#include "conversion/run/run_folder.h"
#include "conversion/run/run_progress.h"
#include "conversion/store/group_files.h"
#include "platform/native_files.h"
#include "platform/unique_fd.h"

namespace tarvelin {
namespace {

// What a run that threw stopped on, as messages tell causes: memory, a system call's error (a
// thread that could not start), else a fault of the program's own.
int ErrorOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::system_error& error) {
        const std::error_condition condition = error.code().default_error_condition();
        if (condition.category() == std::generic_category())
            return condition.value();
    } catch (...) {
    }
    return messages::kInternalError;
}

constexpr char kDelimiter = ';';

// The first character of the key fields that a group name can't hold, or none.
std::optional<char> ForbiddenIn(std::string_view field9, std::string_view qualifier) {
    const std::optional<char> inField9 = ForbiddenNameCharacter(field9);
    return inField9 ? inField9 : ForbiddenNameCharacter(qualifier);
}

// What committing batches reuses from one to the next.
struct CommitScratch {
    std::vector<std::size_t> resolved;  // the batch's groups' files
    std::vector<bool> seen;             // by file: one bit, clear between batches
    Batch withRecords;                  // a batch parsed again, with all its records
    ParseScratch parseScratch;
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
            group = groups.Open(batchGroup.key, batchGroup.hash, line);
            if (group == GroupFiles::kNoGroup)
                return {g, false};
        }
        resolved.push_back(group);
    }
    return {batch.groupCount, false};
}

// True when two of the batch's groups go to one file ("A" with "x", and "A-x"): their lines must
// then be interleaved as the records come.
bool ShareAFile(const std::vector<std::size_t>& resolved, std::vector<bool>& seen) {
    std::size_t marked = 0;
    bool shared = false;
    for (; marked < resolved.size() && !shared; ++marked) {
        const std::size_t group = resolved[marked];
        if (group >= seen.size())
            seen.resize(std::max(group + 1, 2 * seen.size()));
        shared = seen[group];
        seen[group] = true;
    }
    for (std::size_t i = 0; i < marked; ++i)
        seen[resolved[i]] = false;
    return shared;
}

enum class Commit { Done, Stopped, Cancelled };

// Writes a batch's records to their group files. Stopped: the run stops in it, and why was told.
// Every record before the one that stops it, or before the user cancelled, is written, and
// nothing after.
Commit CommitBatch(const Batch& batch, char delimiter, std::uint64_t linesBefore,
                   const std::string& base, GroupFiles& groups, CommitScratch& scratch,
                   const MessageSink& showMessage, const std::function<bool()>& keepGoing,
                   std::uint64_t& converted) {
    std::vector<std::size_t>& resolved = scratch.resolved;
    const Resolution resolution =
        ResolveGroups(batch, linesBefore, base, groups, resolved, showMessage, keepGoing);
    const bool whole = resolution.end == batch.groupCount;
    if (whole && batch.linesGrouped && !ShareAFile(resolved, scratch.seen)) {
        converted += batch.grouped;
        const bool appended =
            batch.groupLines.ForEachPiece([&](std::uint32_t group, std::string_view lines) {
                return groups.Append(resolved[group], lines);
            });
        return appended ? Commit::Done : Commit::Stopped;
    }
    // One by one, up to the first record of the group where resolving stopped.
    const Batch& all = batch.recordsKept ? batch : scratch.withRecords;
    if (!batch.recordsKept)
        ParseChunk(*batch.chunk, delimiter, true, scratch.withRecords, scratch.parseScratch);
    const std::size_t end = whole ? all.records.size() : all.groups[resolution.end].firstRecord;
    for (std::size_t r = 0; r < end; ++r) {
        const Record& record = all.records[r];
        if (record.field9.empty())
            continue;
        ++converted;
        if (!groups.Append(resolved[record.group], record.field1, record.name))
            return Commit::Stopped;
    }
    if (whole)
        return Commit::Done;
    return resolution.cancelled ? Commit::Cancelled : Commit::Stopped;
}

// Reads the export and hands its lines to `groups`, counting them in `converted`.
Ending ReadRecords(ParsePipeline& pipeline, const std::string& inputPath, const std::string& base,
                   char delimiter, GroupFiles& groups, const MessageSink& showMessage,
                   RunProgress& told, const std::function<bool()>& keepGoing,
                   std::uint64_t& converted) {
    CommitScratch scratch;
    std::uint64_t linesBefore = 0;
    for (;;) {
        const Batch& batch = pipeline.Next();
        const Commit commit = CommitBatch(batch, delimiter, linesBefore, base, groups, scratch,
                                          showMessage, keepGoing, converted);
        if (commit == Commit::Stopped)
            return Ending::Stopped;
        if (commit == Commit::Cancelled)
            return Ending::Cancelled;
        told.SetBytesRead(batch.endOffset);
        told.SetRecordsConverted(converted);
        switch (batch.end) {
            case Batch::End::Input:
                return Ending::Done;
            case Batch::End::ReadError:
                // Memory that runs out is the conversion's, not the export's.
                showMessage(messages::Problem(
                    batch.readError == ENOMEM ? messages::kConvertError : messages::kReadError,
                    inputPath, messages::Cause(batch.readError)));
                return Ending::Stopped;
            case Batch::End::Incomplete:
                showMessage(messages::IncompleteRecord(linesBefore + batch.lines,
                                                       batch.incompleteFields,
                                                       batch.incompleteFinalDelimiter, inputPath));
                return Ending::Stopped;
            case Batch::End::TextAfterCtrlZ:
                showMessage(messages::TextAfterCtrlZ(linesBefore + batch.lines, inputPath));
                return Ending::Stopped;
            case Batch::End::More:
                break;
        }
        linesBefore += batch.lines;
        if (!keepGoing())
            return Ending::Cancelled;
    }
}

}  // namespace

ConversionSummary ConvertRecords(int input, std::uint64_t inputBytes, const std::string& inputPath,
                                 const std::string& base, char delimiter, RunFolder& run,
                                 const MessageSink& showMessage, const ProgressSink& progress,
                                 const StageSink& stageChanged, const RunOptions& options) {
    RunProgress told(progress, stageChanged, inputBytes, options.progressEvery, options.pause);
    told.SetStage(RunStage::Preparing);
    if (!run.Open([&told] { return told.Tell(); }))
        return {};
    told.SetOldOutputs(run.OldCount());
    // The bar shows the run begun; Annuler meanwhile is heard at the first record.
    static_cast<void>(told.Tell());

    const std::string_view directory = SplitAtFileName(base).directory;
    // Gone before the commit, whose memory is then what the groups took.
    std::optional<GroupFiles> filed;
    GroupFiles& groups = filed.emplace(
        showMessage, run.folder(),
        [&base](std::string_view key) { return GroupFileNameOfKey(base, key); },
        directory.empty() ? std::string(".") : std::string(directory), options.bufferedBytes);
    groups.SetMayTake([&run](const std::string& name) { return run.MayTake(name); });
    // A full disk costs the old outputs before it costs the new ones.
    groups.SetMakeRoom([&run] { return run.GiveUp(); });
    groups.SetMadeFile([&told] { told.GroupFileMade(); });
    const std::function<bool()> keepGoing = [&] {
        told.SetLines(groups.AppendedBytes(), groups.WrittenBytes());
        return told.Tell();
    };
    std::uint64_t converted = 0;
    Ending ending = Ending::Stopped;
    told.SetStage(RunStage::Converting);
    try {
        ParsePipeline pipeline(input, delimiter, options.parse);
        ending = ReadRecords(pipeline, inputPath, base, delimiter, groups, showMessage, told,
                             keepGoing, converted);
    } catch (const std::bad_alloc&) {
        // What was converted before is written all the same.
        showMessage(messages::Problem(messages::kConvertError, inputPath, messages::Cause(ENOMEM)));
    }

    RunFacts facts{ending, converted, run.OldKept()};
    if (WritesOut(facts)) {
        // Once the export is read, Annuler gives the folder back only while it can.
        if (ending == Ending::Done && run.OldKept())
            groups.SetKeepGoing(keepGoing);
        told.SetStage(RunStage::WritingOut);
        try {
            facts.writingFinished = groups.Finish();
        } catch (const std::bad_alloc&) {
            showMessage(
                messages::Problem(messages::kConvertError, inputPath, messages::Cause(ENOMEM)));
        }
        facts.writingCancelled = groups.Cancelled();
        facts.wroteAny = groups.WrittenBytes() > 0;
        facts.oldRestorable = run.OldKept();
    }
    const RunEnding end = EndingOf(facts);
    if (end.keepsNewFiles) {
        const std::uint64_t fileCount = groups.FileCount();
        filed.reset();
        const bool placed = run.Commit(
            [&told](RunPoint point, std::uint64_t count) { told.CommitStep(point, count); });
        if (!end.said.empty())
            showMessage(std::string(end.said));
        if (!placed)
            return {};
        if (end.converted)
            told.TellDone();
        return {end.converted, fileCount, converted};
    }
    if (facts.reading == Ending::Cancelled || facts.writingCancelled)
        told.StartDiscarding(groups.FileCount());
    groups.CloseAll();
    run.Discard([&told] {
        told.StepUndone();
        return told.Tell();
    });
    if (!end.said.empty())
        showMessage(std::string(end.said));
    if (end.converted)
        told.TellDone();
    return {end.converted, 0, 0};
}

RunOptions RunOptions::Of(const RunBudget& budget) {
    RunOptions options;
    options.parse.workers = budget.parsers;
    options.parse.chunkBytes = budget.chunkBytes;
    options.parse.chunksPerWorker = budget.chunksPerParser;
    options.parse.threadStackBytes = budget.threadStackBytes;
    options.bufferedBytes = budget.logBytes;
    return options;
}

ConversionSummary ConvertFile(const std::string& path, const MessageSink& showMessage,
                              const ProgressSink& progress, const ResultSink& resultReady,
                              const StageSink& stageChanged, const PauseHook& pause) {
    const RunBudget budget = BudgetFor(ReadMachineLimits());
    LimitAllocatorArenas(budget.allocatorArenas);
    RunOptions options = RunOptions::Of(budget);
    options.pause = pause;
    return ConvertFile(path, showMessage, progress, options, resultReady, stageChanged);
}

namespace {

// The run itself, from opening the export to releasing its base.
ConversionSummary LockAndConvert(const std::string& path, const MessageSink& showMessage,
                                 const ProgressSink& progress, const StageSink& stageChanged,
                                 const RunOptions& options) {
    // Anything but a regular file, or a link to one, is refused before a single old group file
    // is touched. O_NONBLOCK keeps a FIFO from blocking the open.
    struct stat status;
    const UniqueFd owned(OpenRegularFile(path, O_RDONLY | O_NONBLOCK, status));
    const int input = owned.get();
    if (input < 0) {
        const int error = errno;
        showMessage(messages::Problem(messages::kOpenError, path, messages::Cause(error)));
        return {};
    }
    // Taken before any thread reads: on Windows nothing may move the file position under them.
    const std::uint64_t inputBytes = FileSize(input);
    const std::string base = BasePath(path);
    ConversionSummary summary;
    {
        // Held from before a killed run's folder is looked at until the result stands.
        BaseLock lock(path, base);
        const BaseLock::Holder& holder = lock.holder();
        if (lock.state() == BaseLock::State::Busy && holder.foreignFile && holder.theirFile)
            showMessage(messages::ForeignLock(path, lock.path(), holder.otherUser));
        else if (lock.state() == BaseLock::State::Busy && holder.foreignFile)
            showMessage(messages::LockHeldByAnotherUser(path, lock.path(), holder.otherUser));
        else if (lock.state() == BaseLock::State::Busy)
            showMessage(
                messages::AlreadyRunning(path, BaseLock::SharedStart(base), holder.exportName));
        else if (lock.state() == BaseLock::State::Refused && lock.folderRefused())
            showMessage(messages::FolderRefusesWriting(SplitAtFileName(path).directory,
                                                       messages::Cause(lock.error())));
        else if (lock.state() == BaseLock::State::Refused)
            showMessage(messages::Problem(messages::kOpenError, lock.path(),
                                          messages::Cause(lock.error())));
        else {
            RunFolder run(path, base, lock, showMessage);
            summary = ConvertRecords(input, inputBytes, path, base, kDelimiter, run, showMessage,
                                     progress, stageChanged, options);
        }
    }
    return summary;
}

}  // namespace

ConversionSummary ConvertFile(const std::string& path, const MessageSink& showMessage,
                              const ProgressSink& progress, const RunOptions& options,
                              const ResultSink& resultReady, const StageSink& stageChanged) {
    // The messages wait until the files are written and the base is free: a message box shown
    // earlier would hold the user before an incomplete folder, locked against a second try.
    std::vector<std::string> messages;
    const MessageSink gather = [&messages](const std::string& message) {
        messages.push_back(message);
    };
    ConversionSummary summary;
    try {
        summary = LockAndConvert(path, gather, progress, stageChanged, options);
    } catch (...) {
        messages.push_back(messages::Problem(messages::kConvertError, path,
                                             messages::Cause(ErrorOf(std::current_exception()))));
    }
    for (const std::string& message : messages)
        showMessage(message);
    if (resultReady)
        resultReady(summary);
    if (options.pause)
        options.pause(RunPoint::ResultReady, 0);
    return summary;
}

void SettleInterruptedRuns(const std::string& directory, const MessageSink& showMessage) {
    try {
        SettleKilledRuns(directory, showMessage);
    } catch (...) {
        // Left as it was, to the next run.
    }
}

}  // namespace tarvelin
