// A thread with a stack of the size asked: the system's default, 8 MiB on Linux, counts against
// an address-space limit for every thread a run starts. worker_thread_posix.cpp and
// worker_thread_windows.cpp start it, one chosen by the build.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tarvelin {

// What a run's threads need of a stack, with room for a sanitizer's larger frames.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{1} << 20;

class WorkerThread {
public:
    // Runs `work`, which must throw nothing; throws std::system_error when no thread can start.
    WorkerThread(std::size_t stackBytes, std::function<void()> work);
    WorkerThread(WorkerThread&&) noexcept;
    WorkerThread& operator=(WorkerThread&&) = delete;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Waits for the work to end.
    ~WorkerThread();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace tarvelin
