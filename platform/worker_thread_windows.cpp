/*
 * Starts a Windows thread with the C runtime's _beginthreadex, then waits for it and closes its
 * handle on destruction. Run reads the work through a pointer into the heap-allocated Native,
 * which moving the WorkerThread leaves in place.
 */
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/worker_thread.h"

namespace tarvelin {

struct WorkerThread::Native {
    HANDLE thread = nullptr;
    std::function<void()> work;
};

namespace {

unsigned __stdcall Run(void* native) {
    static_cast<std::function<void()>*>(native)->operator()();
    return 0;
}

}  // namespace

WorkerThread::WorkerThread(std::size_t stackBytes, std::function<void()> work)
    : native_(std::make_unique<Native>()) {
    // Stored before the thread starts, since Run may call it at once.
    native_->work = std::move(work);
    // The stack's reservation, not its commitment: address space, as on Linux.
    const std::uintptr_t thread =
        _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), Run, &native_->work,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0)
        throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    native_->thread = reinterpret_cast<HANDLE>(thread);
}

WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;

WorkerThread::~WorkerThread() {
    if (native_) {
        // The wait comes first: Native, and the work in it, must outlive Run.
        WaitForSingleObject(native_->thread, INFINITE);
        CloseHandle(native_->thread);
    }
}

}  // namespace tarvelin
