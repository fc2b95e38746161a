/*
 * Gives each run a ConversionWorker of its own, which sits in running_ from Start to End and then
 * in finishing_ until a later Start finds it finished.
 */
#include "common/run_waiter.h"

#include <utility>

namespace tarvelin {

void RunWaiter::Start(const std::string& path, std::function<void()> ended, PauseHook pause,
                      std::chrono::milliseconds progressDelay) {
    std::erase_if(finishing_, [](const auto& worker) { return worker->Finished(); });
    started_ = std::chrono::steady_clock::now();
    progressDelay_ = progressDelay;
    progressShown_ = false;
    running_ = std::make_unique<ConversionWorker>(path, std::move(ended), settling_.WaitForAll(),
                                                  std::move(pause));
}

bool RunWaiter::ProgressDue() {
    if (progressShown_ || running_ == nullptr || running_->ResultReady() ||
        std::chrono::steady_clock::now() - started_ < progressDelay_)
        return false;
    progressShown_ = true;
    return true;
}

// Call only between Start and End, while running_ holds a worker.
RunWaiter::Progress RunWaiter::Shown() const {
    return {running_->StageText(), running_->Permille()};
}

void RunWaiter::Cancel() {
    if (running_ != nullptr)
        running_->Cancel();
}

RunWaiter::Outcome RunWaiter::End() {
    Outcome outcome{running_->Summary(), settling_.TakeMessages()};
    outcome.messages.insert(outcome.messages.end(), running_->Messages().begin(),
                            running_->Messages().end());
    // Moved last, after its summary and messages are read; running_ is null from here on, so a
    // late Cancel does nothing.
    finishing_.push_back(std::move(running_));
    return outcome;
}

}  // namespace tarvelin
