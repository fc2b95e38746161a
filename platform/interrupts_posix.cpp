/*
 * Turns a signal into two things: its number in an atomic, for code that polls, and a byte in a
 * pipe, for an event loop that waits. The handler does no more than that, so the work under way
 * has to look for the interruption itself. The pipe is made before the handlers are installed, so
 * that the first signal already finds it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/interrupts.h"

namespace tarvelin {
namespace {

std::atomic<int> interruption = 0;

// Written to by the handler, read by an event loop.
int notifier[2] = {-1, -1};

void OnSignal(int signal) {
    interruption = signal;
    // write can change errno, and the code the signal broke into may be about to read its own.
    const int saved = errno;
    if (notifier[1] >= 0)
        static_cast<void>(::write(notifier[1], "!", 1));
    errno = saved;
}

}  // namespace

void CatchInterrupts() {
    // Non-blocking at both ends: a full pipe can't hang the handler, and draining ends once the
    // pipe is empty. A second call keeps the first pipe; without one, polling still works.
    if (notifier[0] < 0 && ::pipe2(notifier, O_CLOEXEC | O_NONBLOCK) != 0)
        notifier[0] = notifier[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    // Blocking calls that can be restarted go on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int Interruption() {
    return interruption;
}

void InterruptsSettled() {}

int InterruptNotifier() {
    return notifier[0];
}

void DrainInterruptNotifier() {
    char drained[64];
    while (notifier[0] >= 0 && ::read(notifier[0], drained, sizeof drained) > 0) {
    }
}

int InterruptedExitStatus(int signal) {
    return 128 + signal;
}

std::string_view InterruptedExitStatusHelp() {
    return "128 + le numéro du signal après une interruption (130 pour Ctrl-C, 143 pour SIGTERM,\n"
           "129 pour SIGHUP).\n";
}

}  // namespace tarvelin
