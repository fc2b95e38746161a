// A window's side of its conversions, alike in both windows: one run at a time on a worker of its
// own, when its progress dialog is due and what it shows, and what the run told once it is over.
// The window moves the dialog on a timer and hears the end of the run as an event it posts
// itself, so that no handler of its waits for the run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/conversion_worker.h"
#include "common/folder_settler.h"
#include "conversion/conversion.h"

namespace tarvelin {

class RunWaiter {
public:
    // How often the dialog follows the run: often enough to look fluid, seldom enough to cost
    // nothing.
    static constexpr std::chrono::milliseconds kTick{50};
    // A run shorter than this shows no progress dialog.
    static constexpr std::chrono::milliseconds kProgressDelay{500};

    // Runs wait for the folders `settling` has opened to be settled: a run started before would
    // find its lock taken.
    explicit RunWaiter(FolderSettling& settling) : settling_(settling) {}
    RunWaiter(const RunWaiter&) = delete;
    RunWaiter& operator=(const RunWaiter&) = delete;

    // Starts converting `path`; `ended` is called on the run's thread once its result is ready,
    // for the window to post itself the event that ends the run there.
    void Start(const std::string& path, std::function<void()> ended, PauseHook pause,
               std::chrono::milliseconds progressDelay);
    // From Start until End.
    bool UnderWay() const { return running_ != nullptr; }

    // True at the first tick once the run has lasted its delay, if its result is not ready: a
    // dialog shown for a run that failed at once would show over its message.
    bool ProgressDue();
    struct Progress {
        const char* stage;  // in the words both windows show
        int permille;       // up to ConversionWorker::kWhole at the end
    };
    Progress Shown() const;
    // Annuler: the run stops at its next check and gives the folder back as it was.
    void Cancel();

    struct Outcome {
        ConversionSummary summary;
        // What settling the folder told first, then what the run told, in order.
        std::vector<std::string> messages;
    };
    // Once `ended` has been heard. The run's thread goes on deleting the old files: its worker
    // is kept until it has, so that the window tells the result without waiting.
    Outcome End();

private:
    FolderSettling& settling_;
    std::unique_ptr<ConversionWorker> running_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds progressDelay_{};
    bool progressShown_ = false;
    std::vector<std::unique_ptr<ConversionWorker>> finishing_;
};

}  // namespace tarvelin
