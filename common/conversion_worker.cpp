/*
 * Runs one conversion on its own thread and publishes its state through atomics that the window
 * polls. The summary is stored before the flag that announces it, and cancelling works through the
 * progress callback, whose false return asks the run to stop.
 */
#include "common/conversion_worker.h"

#include <algorithm>
#include <utility>

#include "common/texts.h"
#include "platform/interrupts.h"

namespace tarvelin {

ConversionWorker::ConversionWorker(std::string path, std::function<void()> resultReady,
                                   std::function<void()> first, PauseHook pause)
    : thread_([this, path = std::move(path), resultReady = std::move(resultReady),
               first = std::move(first), pause = std::move(pause)] {
          if (first)
              first();
          const auto showProgress = [this](std::uint64_t done, std::uint64_t total) {
              // Clamped so that the bar never passes kWhole, and multiplied before dividing to
              // keep the fraction: 50 of 200 gives 250. An empty total shows 0 rather than
              // dividing by zero.
              const std::uint64_t shown = total == 0 ? 0 : std::min(done, total) * kWhole / total;
              permille_.store(static_cast<int>(shown), std::memory_order_relaxed);
              return !cancelled_.load(std::memory_order_relaxed) && Interruption() == 0;
          };
          const auto ready = [&](const ConversionSummary& summary) {
              summary_ = summary;
              // Release pairs with the acquire in ResultReady(): whoever sees true also sees
              // summary_ complete.
              resultReady_.store(true, std::memory_order_release);
              if (resultReady)
                  resultReady();
          };
          ConvertFile(
              path, [this](const std::string& message) { messages_.push_back(message); },
              showProgress, ready,
              [this](RunStage stage) { stage_.store(stage, std::memory_order_relaxed); }, pause);
          finished_.store(true, std::memory_order_release);
      }) {}

const char* ConversionWorker::StageText() const {
    switch (stage_.load(std::memory_order_relaxed)) {
        case RunStage::Preparing:
            return texts::kStagePreparing;
        case RunStage::Converting:
            return texts::kStageConverting;
        case RunStage::WritingOut:
            return texts::kStageWritingOut;
        case RunStage::Discarding:
            return texts::kStageDiscarding;
    }
    return texts::kStageConverting;
}

ConversionWorker::~ConversionWorker() {
    // thread_, declared last, is destroyed first and joins while the other members still exist.
    // Without this cancel, the join would wait for the whole conversion.
    Cancel();
}

}  // namespace tarvelin
