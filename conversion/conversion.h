// The conversion core as the rest of the program sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarvelin {

// Shows one message to the user: the window puts it in a message box, the command line on
// standard error.
using MessageSink = std::function<void(const std::string& message)>;

// Told how far the run is, as `done` of `total`; answering false asks the run to stop at the
// next record boundary and give the folder back as it was.
using ProgressSink = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// What a run is doing, for the words beside its progress.
enum class RunStage {
    Preparing,   // what killed runs left is settled, the old group files listed
    Converting,  // the export is read
    WritingOut,  // the group files are written
    Discarding,  // after a cancel: the run's files are deleted, from 0 again
};
using StageSink = std::function<void(RunStage stage)>;

// A moment of a run at which a test may hold it, to act then rather than after a guessed time.
enum class RunPoint {
    StageBegun,        // `count`: the RunStage begun, as a number
    RecordsConverted,  // `count`: the records converted so far, told after each part of the export
    GroupFileMade,     // `count`: the group files made so far
    FilesOnDisk,       // the new group files are complete and forced to disk, not yet committed
    Committed,         // their commit is on disk: a kill can only finish it now
    FilePlaced,        // `count`: the new group files that stand at their names so far
    OldOutputRemoved,  // `count`: the old group files that no new one replaced, removed so far
    ResultReady,       // the result is told
};
// Called on the run's thread, which goes on once it returns; answers whether it held the run.
using PauseHook = std::function<bool(RunPoint point, std::uint64_t count)>;

// What a run made.
struct ConversionSummary {
    bool converted = false;  // the whole export
    std::uint64_t groupFiles = 0;
    std::uint64_t lines = 0;
    explicit operator bool() const { return converted; }
};

// Told once the run is over: its result in place, its messages told, the export free for another
// run. A window goes on from here while the run's thread ends.
using ResultSink = std::function<void(const ConversionSummary& summary)>;

// Splits the export at `path` into its group files beside it, replacing those of an earlier run
// in one commit: they are made apart, forced to disk, and only then take their names. A run
// cancelled, interrupted, or stopped before it wrote a line, leaves the folder as it was: its own
// files deleted, the old ones never touched. Every problem is told through `showMessage`, once
// the result stands and the export is free for another run; then `resultReady` is told.
// `stageChanged` hears each stage as it begins, and `pause` each RunPoint, on the thread the run
// goes on. The run's threads and memory are those the machine and the process's limits allow.
ConversionSummary ConvertFile(const std::string& path, const MessageSink& showMessage,
                              const ProgressSink& progress = {}, const ResultSink& resultReady = {},
                              const StageSink& stageChanged = {}, const PauseHook& pause = {});

// Finishes in `directory` what conversions killed there had committed, and discards what they
// had not, as the next conversion of each export would, and says so through `showMessage`; a
// folder a window opens after a kill so shows a complete result. What a run under way holds is
// its own.
void SettleInterruptedRuns(const std::string& directory, const MessageSink& showMessage);

}  // namespace tarvelin
