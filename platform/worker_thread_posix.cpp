/*
 * Starts a joinable POSIX thread with an explicit stack size and joins it on destruction. The work
 * lives in a heap-allocated Native, so the pointer the thread holds stays valid when the
 * WorkerThread moves.
 */
#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/worker_thread.h"

namespace tarvelin {

struct WorkerThread::Native {
    pthread_t thread;
    std::function<void()> work;
};

namespace {

void* Run(void* native) {
    static_cast<std::function<void()>*>(native)->operator()();
    return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(std::size_t stackBytes, std::function<void()> work)
    : native_(std::make_unique<Native>()) {
    native_->work = std::move(work);
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        // Less than PTHREAD_STACK_MIN is refused with EINVAL, so a request of 0 is raised to that
        // minimum.
        error = pthread_attr_setstacksize(&attributes,
                                          std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
        if (error == 0)
            error = pthread_create(&native_->thread, &attributes, Run, &native_->work);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_create");
}

WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;

WorkerThread::~WorkerThread() {
    // A moved-from object has a null native_ and no thread to join.
    if (native_)
        pthread_join(native_->thread, nullptr);
}

}  // namespace tarvelin
