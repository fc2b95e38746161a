#include "common/interrupts.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarvelin {
namespace {

std::atomic<int> interruption = 0;

#ifdef _WIN32

HANDLE settled = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // Windows numbers these events from 0: the signals stand in for them.
    interruption = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    // The process ends as soon as this returns from a closing console, and at the latest five
    // seconds after the event: until then the conversion puts the folder back.
    if (event == CTRL_CLOSE_EVENT)
        WaitForSingleObject(settled, 4500);
    return TRUE;
}

#else

// Written to by the handler, read by an event loop.
int notifier[2] = {-1, -1};

void OnSignal(int signal) {
    interruption = signal;
    const int saved = errno;
    if (notifier[1] >= 0)
        static_cast<void>(::write(notifier[1], "!", 1));
    errno = saved;
}

#endif

}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
    settled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    if (notifier[0] < 0 && ::pipe2(notifier, O_CLOEXEC | O_NONBLOCK) != 0)
        notifier[0] = notifier[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
#endif
}

int Interruption() {
    return interruption;
}

void InterruptsSettled() {
#ifdef _WIN32
    if (settled != nullptr)
        SetEvent(settled);
#endif
}

#ifndef _WIN32
int InterruptNotifier() {
    return notifier[0];
}
#endif

}  // namespace tarvelin
