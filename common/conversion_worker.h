// One conversion on a thread of its own, so that a window's thread only shows its progress and
// takes Annuler: the window reads Permille() on a timer, and is told, from the worker's thread,
// once the run's result is ready, which is the last thing the run does: the thread ends then.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"

namespace tarvelin {

class ConversionWorker {
public:
    // Starts converting `path` once `first` has returned; `resultReady` is called on the
    // worker's thread once the result is, for the window to post itself a message. `pause`
    // holds the run where a test says.
    ConversionWorker(std::string path, std::function<void()> resultReady,
                     std::function<void()> first = {}, PauseHook pause = {});
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;
    // Waits for the run, which gives its folder back first when it was cancelled, and for the
    // deletion of the old files.
    ~ConversionWorker();

    // How far the run is, in thousandths: what a bar shows, up to kWhole at the end.
    static constexpr int kWhole = 1000;
    int Permille() const { return permille_.load(std::memory_order_relaxed); }
    // What the run is doing, in the words both windows show.
    const char* StageText() const;
    // Asks the run to stop at its next check and give the folder back as it was.
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    bool ResultReady() const { return resultReady_.load(std::memory_order_acquire); }
    // The thread has ended: the old files are gone too.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Once ResultReady: what the run made, and the messages it told, in order.
    const ConversionSummary& Summary() const { return summary_; }
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    std::atomic<int> permille_ = 0;
    std::atomic<RunStage> stage_ = RunStage::Preparing;
    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> resultReady_ = false;
    std::atomic<bool> finished_ = false;
    ConversionSummary summary_;
    std::vector<std::string> messages_;
    std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace tarvelin
