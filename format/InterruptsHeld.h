// The signals that end a program in order (Ctrl-C, a polite kill, a closed
// terminal), and a scope that holds them back from the calling thread.
//
// The programs' interrupt handler removes their scratch files and ends the
// process at once; it must run on the main thread, whose stack and state
// every build knows. Which thread takes a signal sent to the process is the
// kernel's choice among those that do not hold it back, so every thread the
// programs start holds these signals back for its whole life (SizedThread
// starts its threads inside an InterruptsHeld: a new thread takes over the
// mask of the thread that made it).
#pragma once

#include <csignal>

namespace tw6::fmt {

inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while it
// lives; a signal sent meanwhile waits and lands once it ends. The main
// thread holds them while it creates a file and lists it (or renames it and
// takes it off the list), so that both happen as one step for the handler.
class InterruptsHeld {
public:
    InterruptsHeld() noexcept;
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;  // the thread's mask before
};

}  // namespace tw6::fmt
