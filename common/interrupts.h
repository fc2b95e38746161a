// Ctrl-C and its kin ask the conversion under way to stop and give the folder back, rather than
// ending the program in the middle of it.
#pragma once

namespace tarvelin {

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and a closing console on Windows)
// only set the interruption.
void CatchInterrupts();

// The signal that asked the program to stop, or 0.
int Interruption();

// The program has put everything back: a closing console may end it now.
void InterruptsSettled();

#ifndef _WIN32
// A descriptor that becomes readable when an interrupt comes, for an event loop to watch.
int InterruptNotifier();
#endif

}  // namespace tarvelin
