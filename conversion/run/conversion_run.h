// One conversion run over an open export.
#pragma once

#include <chrono>
#include <string>

#include "conversion/conversion.h"
#include "conversion/parse/parse.h"
#include "conversion/run/run_budget.h"
#include "conversion/store/store.h"

namespace tarvelin {

// How a run spreads its work and its memory; the tests try other values than the program's.
struct RunOptions {
    ParseOptions parse;
    // Lines held in memory before they go to the spill file.
    std::size_t bufferedBytes = GroupFiles::kMaxBufferedBytes;
    // How often at most the progress sink is told, and so asked whether to go on: a window's
    // sink pumps its events, often enough for Annuler to answer at once, seldom enough to cost
    // nothing.
    std::chrono::milliseconds progressEvery{20};
    PauseHook pause = nullptr;

    // What `budget` gives: the program's runs take that of the machine.
    static RunOptions Of(const RunBudget& budget);
};

// ConvertFile with `options`: the tests compare one worker and several, small chunks with
// large ones, and runs that spill with runs that don't. `options.pause` is the run's; the public
// ConvertFile's `pause` goes there.
ConversionSummary ConvertFile(const std::string& path, const MessageSink& showMessage,
                              const ProgressSink& progress, const RunOptions& options,
                              const ResultSink& resultReady = {},
                              const StageSink& stageChanged = {});

}  // namespace tarvelin
