// Puts back, on threads of their own, what conversions killed in the folders a window opens
// left there, so that an opened folder shows its last complete result without keeping anyone
// waiting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin {

// One opened folder being settled.
class FolderSettler {
public:
    // `settled` is called on the settler's thread once it has.
    FolderSettler(std::string directory, const std::function<void()>& settled);
    FolderSettler(const FolderSettler&) = delete;
    FolderSettler& operator=(const FolderSettler&) = delete;

    bool Settled() const { return settled_.load(std::memory_order_acquire); }
    void Wait() const { settled_.wait(false, std::memory_order_acquire); }
    // What settling told, each message handed out once.
    std::vector<std::string> TakeMessages();

private:
    std::atomic<bool> settled_ = false;
    std::mutex messagesMutex_;
    std::vector<std::string> messages_;
    std::jthread thread_;  // last: it starts once the rest is made
};

// The folders a window opened whose settling is under way or has messages left to tell.
class FolderSettling {
public:
    // `settled` is called on a settler's thread each time one has settled, for the window to
    // post itself a message.
    explicit FolderSettling(std::function<void()> settled) : settled_(std::move(settled)) {}

    void Opened(const std::string& directory);
    // Waits until every folder opened so far is settled: a conversion started before would find
    // its lock taken. For a worker's thread.
    std::function<void()> WaitForAll() const;
    // What settling told, once each.
    std::vector<std::string> TakeMessages();

private:
    std::function<void()> settled_;
    std::vector<std::shared_ptr<FolderSettler>> settlers_;
};

}  // namespace tarvelin
