#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/interrupts.h"

namespace tarvelin {
namespace {

std::atomic<int> interruption = 0;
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

}  // namespace

void CatchInterrupts() {
    settled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int Interruption() {
    return interruption;
}

void InterruptsSettled() {
    if (settled != nullptr)
        SetEvent(settled);
}

int InterruptNotifier() {
    return -1;
}

void DrainInterruptNotifier() {}

int InterruptedExitStatus(int) {
    return 1;
}

std::string_view InterruptedExitStatusHelp() {
    return "1 aussi après une interruption (Ctrl-C, Ctrl-Pause, fermeture de la console).\n";
}

}  // namespace tarvelin
