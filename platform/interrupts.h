// Ctrl-C and its kin ask the conversion under way to stop and give the folder back, rather than
// ending the program in the middle of it.
#pragma once

#include <string_view>

namespace tarvelin {

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and a closing console on Windows)
// only set the interruption.
void CatchInterrupts();

// The signal that asked the program to stop, or 0.
int Interruption();

// The program has put everything back: a closing console may end it now.
void InterruptsSettled();

// A descriptor that becomes readable when an interrupt comes, for an event loop to watch; -1
// where the system has none to give.
int InterruptNotifier();
// Empties the notifier once its event loop has seen it.
void DrainInterruptNotifier();

// The exit status of a program that `signal` stopped before it was done, and how its help says
// so: the shells' 128 + the signal where there are signals, 1 on Windows.
int InterruptedExitStatus(int signal);
std::string_view InterruptedExitStatusHelp();

}  // namespace tarvelin
