#include "conversion/run/conversion_run.h"

#include <cerrno>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "conversion/messages.h"
#include "conversion/parse/parse.h"
#include "conversion/paths.h"
#include "conversion/run/base_lock.h"
#include "conversion/run/run_ending.h"
#include "conversion/run/run_folder.h"
#include "conversion/run/run_progress.h"
#include "conversion/store/store.h"
#include "platform/native_files.h"
#include "platform/regular_file.h"
#include "platform/unique_handle.h"

namespace tarvelin {
namespace {

constexpr char kDelimiter = ';';

// The export a run converts, open for reading.
struct Export {
    NativeHandle input;
    std::uint64_t bytes;
    const std::string& path;  // as messages name it
    std::string base;         // its path without its extension, the group files' start
};

// Where a run tells what it does.
struct Sinks {
    const MessageSink& showMessage;
    const ProgressSink& progress;
    const StageSink& stageChanged;
};

// The run, top-down: the export opened and its base locked; the run's folder set up; every batch
// committed to the group store; the store written out; the new files committed, or discarded.
ConversionSummary LockAndConvert(const std::string& path, const Sinks& sinks,
                                 const RunOptions& options);
ConversionSummary ConvertRecords(const Export& exported, RunFolder& run, const Sinks& sinks,
                                 const RunOptions& options);
Ending ReadRecords(ParsePipeline& pipeline, const std::string& inputPath, BatchCommit& commit,
                   const MessageSink& showMessage, RunProgress& told,
                   const std::function<bool()>& keepGoing);
// What a run that threw stopped on, as messages tell causes.
int ErrorOf(const std::exception_ptr& thrown);

}  // namespace

ConversionSummary ConvertFile(const std::string& path, const MessageSink& showMessage,
                              const ProgressSink& progress, const ResultSink& resultReady,
                              const StageSink& stageChanged, const PauseHook& pause) {
    const RunBudget budget = BudgetFor(ReadMachineLimits());
    LimitAllocatorArenas(budget.allocatorArenas);
    RunOptions options = RunOptions::Of(budget);
    options.pause = pause;
    return ConvertFile(path, showMessage, progress, options, resultReady, stageChanged);
}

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
        summary = LockAndConvert(path, {gather, progress, stageChanged}, options);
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

namespace {

ConversionSummary LockAndConvert(const std::string& path, const Sinks& sinks,
                                 const RunOptions& options) {
    const MessageSink& showMessage = sinks.showMessage;
    // Anything but a regular file, or a link to one, is refused before a single old group file
    // is touched. NonBlocking keeps a FIFO from blocking the open.
    Result<OpenedFile> opened = OpenRegularFile(path, OpenFlags::ReadOnly | OpenFlags::NonBlocking);
    if (!opened.ok()) {
        const Status& failed = opened.status();
        showMessage(messages::Problem(messages::kOpenError, failed.path(),
                                      messages::Cause(failed.cause())));
        return {};
    }
    const UniqueHandle owned = std::move(opened->file);
    // Taken before any thread reads: on Windows nothing may move the file position under them.
    const Export exported{owned.get(), FileSize(owned.get()), path, BasePath(path)};
    // Held from before a killed run's folder is looked at until the result stands.
    BaseLock lock(path, exported.base);
    const BaseLock::Holder& holder = lock.holder();
    if (lock.state() == BaseLock::State::Busy && holder.foreignFile && holder.theirFile)
        showMessage(messages::ForeignLock(path, lock.path(), holder.otherUser));
    else if (lock.state() == BaseLock::State::Busy && holder.foreignFile)
        showMessage(messages::LockHeldByAnotherUser(path, lock.path(), holder.otherUser));
    else if (lock.state() == BaseLock::State::Busy)
        showMessage(messages::AlreadyRunning(path, BaseLock::SharedStart(exported.base),
                                             holder.exportName));
    else if (lock.state() == BaseLock::State::Refused && !lock.folder().valid())
        showMessage(messages::Problem(messages::kOpenError,
                                      lock.error().path().empty() ? "." : lock.error().path(),
                                      messages::Cause(lock.error().cause())));
    else if (lock.state() == BaseLock::State::Refused && lock.folderRefused())
        showMessage(messages::FolderRefusesWriting(SplitAtFileName(path).directory,
                                                   messages::Cause(lock.error().cause())));
    else if (lock.state() == BaseLock::State::Refused)
        showMessage(messages::Problem(messages::kOpenError, lock.path(),
                                      messages::Cause(lock.error().cause())));
    else {
        RunFolder run(path, exported.base, lock, showMessage);
        return ConvertRecords(exported, run, sinks, options);
    }
    return {};
}

ConversionSummary ConvertRecords(const Export& exported, RunFolder& run, const Sinks& sinks,
                                 const RunOptions& options) {
    const MessageSink& showMessage = sinks.showMessage;
    RunProgress told(sinks.progress, sinks.stageChanged, exported.bytes, options.progressEvery,
                     options.pause);
    told.SetStage(RunStage::Preparing);
    if (!run.Open([&told] { return told.Tell(); }))
        return {};
    told.SetOldOutputs(run.OldCount());
    // The bar shows the run begun; Annuler meanwhile is heard at the first record.
    static_cast<void>(told.Tell());

    const std::string_view directory = SplitAtFileName(exported.base).directory;
    // Gone before the commit, whose memory is then what the groups took.
    std::optional<GroupFiles> filed;
    GroupFiles& groups = filed.emplace(
        showMessage, run.folder(),
        [&base = exported.base](std::string_view key) { return GroupFileNameOfKey(base, key); },
        directory.empty() ? std::string(".") : std::string(directory), options.bufferedBytes);
    groups.SetMayTake([&run](const std::string& name) { return run.MayTake(name); });
    // A full disk costs the old outputs before it costs the new ones.
    groups.SetMakeRoom([&run] { return run.GiveUp(); });
    groups.SetMadeFile([&told] { told.GroupFileMade(); });
    const std::function<bool()> keepGoing = [&] {
        told.SetLines(groups.AppendedBytes(), groups.WrittenBytes());
        return told.Tell();
    };

    told.SetStage(RunStage::Converting);
    BatchCommit commit(groups, exported.base, kDelimiter, showMessage);
    Ending ending = Ending::Stopped;
    try {
        ParsePipeline pipeline(exported.input, kDelimiter, options.parse);
        ending = ReadRecords(pipeline, exported.path, commit, showMessage, told, keepGoing);
    } catch (const std::bad_alloc&) {
        // What was converted before is written all the same.
        showMessage(
            messages::Problem(messages::kConvertError, exported.path, messages::Cause(ENOMEM)));
    }
    const std::uint64_t converted = commit.converted();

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
                messages::Problem(messages::kConvertError, exported.path, messages::Cause(ENOMEM)));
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

// Reads the export batch by batch, committing each to the store, until its end, a problem or
// the user's Annuler.
Ending ReadRecords(ParsePipeline& pipeline, const std::string& inputPath, BatchCommit& commit,
                   const MessageSink& showMessage, RunProgress& told,
                   const std::function<bool()>& keepGoing) {
    std::uint64_t linesBefore = 0;
    for (;;) {
        const Batch& batch = pipeline.Next();
        switch (commit.Commit(batch, linesBefore, keepGoing)) {
            case BatchCommit::Outcome::Stopped:
                return Ending::Stopped;
            case BatchCommit::Outcome::Cancelled:
                return Ending::Cancelled;
            case BatchCommit::Outcome::Done:
                break;
        }
        told.SetBytesRead(batch.endOffset);
        told.SetRecordsConverted(commit.converted());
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

// Memory, a system call's error (a thread that could not start), else a fault of the program's
// own.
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

}  // namespace

RunOptions RunOptions::Of(const RunBudget& budget) {
    RunOptions options;
    options.parse.workers = budget.parsers;
    options.parse.chunkBytes = budget.chunkBytes;
    options.parse.chunksPerWorker = budget.chunksPerParser;
    options.parse.threadStackBytes = budget.threadStackBytes;
    options.bufferedBytes = budget.logBytes;
    return options;
}

void SettleInterruptedRuns(const std::string& directory, const MessageSink& showMessage) {
    try {
        SettleKilledRuns(directory, showMessage);
    } catch (...) {
        // Left as it was, to the next run.
    }
}

}  // namespace tarvelin
