/*
 * Settles each opened folder on its own thread, which queues messages under a mutex, then raises a
 * flag, wakes waiters and calls back. The window collects the messages afterwards, and settlers
 * that are done are dropped then.
 */
#include "common/folder_settler.h"

#include <utility>

#include "conversion/conversion.h"

namespace tarvelin {

FolderSettler::FolderSettler(std::string directory, const std::function<void()>& settled)
    : thread_([this, directory = std::move(directory), settled] {
          SettleInterruptedRuns(directory, [this](const std::string& message) {
              const std::lock_guard lock(messagesMutex_);
              messages_.push_back(message);
          });
          // Set before the callback, so that a TakeMessages() it prompts finds this settler done.
          settled_.store(true, std::memory_order_release);
          settled_.notify_all();
          if (settled)
              settled();
      }) {}

std::vector<std::string> FolderSettler::TakeMessages() {
    const std::lock_guard lock(messagesMutex_);
    return std::exchange(messages_, {});
}

void FolderSettling::Opened(const std::string& directory) {
    settlers_.push_back(std::make_shared<FolderSettler>(directory, settled_));
}

std::function<void()> FolderSettling::WaitForAll() const {
    // The copied pointers keep these settlers alive even if TakeMessages() drops them meanwhile;
    // folders opened later are not waited for.
    return [settlers = settlers_] {
        for (const auto& settler : settlers)
            settler->Wait();
    };
}

std::vector<std::string> FolderSettling::TakeMessages() {
    std::vector<std::string> messages;
    std::erase_if(settlers_, [&messages](const std::shared_ptr<FolderSettler>& settler) {
        // A settler still running keeps its messages for a later call.
        if (!settler->Settled())
            return false;
        for (std::string& message : settler->TakeMessages())
            messages.push_back(std::move(message));
        return true;
    });
    return messages;
}

}  // namespace tarvelin
