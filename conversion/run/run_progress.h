// How far a run is, told to the user as one figure that moves through every stage of the run in
// proportion to its work, never goes back, and is whole only at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "conversion/conversion.h"

namespace tarvelin {

class RunProgress {
public:
    // `exportBytes`: the size of the export, taken before anything reads it. The sink is told
    // at most once every `every`.
    RunProgress(const ProgressSink& sink, const StageSink& stageSink, std::uint64_t exportBytes,
                std::chrono::milliseconds every, const PauseHook& pause = {});

    void SetStage(RunStage stage);
    // Giving the folder back after a cancel is told as a stage of its own, from 0 to `steps`
    // (the files to delete), each counted by StepUndone.
    void StartDiscarding(std::uint64_t steps);
    void StepUndone() { ++undone_; }

    // The old outputs, each replaced or removed at the commit.
    void SetOldOutputs(std::uint64_t count) { oldOutputs_ = count; }
    // A step of the commit, as RunFolder tells it: a new file placed or an old one removed
    // counts as a file handled.
    void CommitStep(RunPoint point, std::uint64_t count);
    void SetBytesRead(std::uint64_t bytes) { bytesRead_ = bytes; }
    // A group file made: tens of thousands of them take a while, and the figure moves on.
    void GroupFileMade();
    // Records converted so far, once a part of the export is committed.
    void SetRecordsConverted(std::uint64_t records);
    // Bytes of lines made so far, and how many of them are in their files.
    void SetLines(std::uint64_t made, std::uint64_t written) {
        linesMade_ = made;
        linesWritten_ = written;
    }

    // Tells the sink, now and then; false once the user asked to stop.
    bool Tell();
    // Tells the sink that the run is complete.
    void TellDone();

private:
    using Clock = std::chrono::steady_clock;

    void Pause(RunPoint point, std::uint64_t count);

    const ProgressSink& sink_;
    const StageSink& stageSink_;
    const PauseHook& pause_;
    const std::uint64_t exportBytes_;
    const Clock::duration every_;
    std::uint64_t oldOutputs_ = 0;
    std::uint64_t oldOutputsHandled_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t groupFilesMade_ = 0;
    std::uint64_t linesMade_ = 0;
    std::uint64_t linesWritten_ = 0;
    std::optional<RunStage> stage_;
    std::uint64_t toUndo_ = 0;
    std::uint64_t undone_ = 0;
    double shown_ = 0;  // the fraction told last
    Clock::time_point lastTold_;
    bool stopAsked_ = false;
};

}  // namespace tarvelin
