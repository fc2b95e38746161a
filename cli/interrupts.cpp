#include "interrupts.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvelin::cli {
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

void OnSignal(int signal) {
    interruption = signal;
}

#endif

}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
    settled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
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

}  // namespace tarvelin::cli
