#include "conversion/run/run_progress.h"

#include <algorithm>

namespace tarvelin {
namespace {

// Moving or making a file costs about as much as reading this much of the export.
constexpr std::uint64_t kBytesPerFile = 8 << 10;

// The fraction shown until the run is over, so that a full bar means a finished run.
constexpr double kMostBeforeTheEnd = 0.999;

}  // namespace

RunProgress::RunProgress(const ProgressSink& sink, const StageSink& stageSink,
                         std::uint64_t exportBytes, std::chrono::milliseconds every,
                         const PauseHook& pause)
    : sink_(sink), stageSink_(stageSink), pause_(pause), exportBytes_(exportBytes), every_(every) {}

void RunProgress::SetStage(RunStage stage) {
    if (stage_ == stage)
        return;
    stage_ = stage;
    if (stageSink_)
        stageSink_(stage);
    Pause(RunPoint::StageBegun, static_cast<std::uint64_t>(stage));
}

void RunProgress::GroupFileMade() {
    ++groupFilesMade_;
    Pause(RunPoint::GroupFileMade, groupFilesMade_);
}

void RunProgress::SetRecordsConverted(std::uint64_t records) {
    Pause(RunPoint::RecordsConverted, records);
}

void RunProgress::CommitStep(RunPoint point, std::uint64_t count) {
    if (point == RunPoint::FilePlaced || point == RunPoint::OldOutputRemoved)
        ++oldOutputsHandled_;
    Pause(point, count);
    // Past its commit a run goes on whatever the user asks: there is nothing left to undo.
    static_cast<void>(Tell());
}

void RunProgress::Pause(RunPoint point, std::uint64_t count) {
    // What a test did while the run was held (an interrupt, Annuler) is heard at the next Tell.
    if (pause_ && pause_(point, count))
        lastTold_ = {};
}

void RunProgress::StartDiscarding(std::uint64_t steps) {
    toUndo_ = steps;
    undone_ = 0;
    shown_ = 0;
    lastTold_ = {};
    SetStage(RunStage::Discarding);
}

bool RunProgress::Tell() {
    // Told on after a stop was asked too: the window keeps answering while the folder is put
    // back.
    const Clock::time_point now = Clock::now();
    if (!sink_ || now - lastTold_ < every_)
        return !stopAsked_;
    lastTold_ = now;
    if (stage_ == RunStage::Discarding) {
        sink_(std::min(undone_, toUndo_), toUndo_);
        return false;
    }
    // The lines still to come are guessed from those the export made so far.
    const std::uint64_t linesExpected =
        bytesRead_ >= exportBytes_ ? linesMade_
        : bytesRead_ == 0          ? exportBytes_ / 2
                                   : static_cast<std::uint64_t>(static_cast<double>(linesMade_) *
                                                       exportBytes_ / bytesRead_);
    // Group files count as they are made. How many are to come can't be known before the end:
    // as many as the old outputs, most often an earlier run of the same export, is the guess.
    const std::uint64_t groupFilesExpected = std::max(groupFilesMade_, oldOutputs_);
    const double total = static_cast<double>((oldOutputs_ + groupFilesExpected) * kBytesPerFile +
                                             exportBytes_ + std::max(linesExpected, linesWritten_));
    const double done = static_cast<double>((oldOutputsHandled_ + groupFilesMade_) * kBytesPerFile +
                                            bytesRead_ + linesWritten_);
    shown_ = std::clamp(total > 0 ? done / total : 0.0, shown_, kMostBeforeTheEnd);
    const bool goOn =
        sink_(static_cast<std::uint64_t>(shown_ * total), static_cast<std::uint64_t>(total));
    stopAsked_ = stopAsked_ || !goOn;
    return !stopAsked_;
}

void RunProgress::TellDone() {
    if (sink_ && !stopAsked_)
        sink_(1, 1);
}

}  // namespace tarvelin
