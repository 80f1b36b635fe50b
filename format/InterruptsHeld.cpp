/*
 * Adds the interrupt signals to the thread's blocked set and later restores the saved mask whole,
 * so scopes nest.
 */
#include "format/InterruptsHeld.h"

#include <pthread.h>

namespace tw6::fmt {

InterruptsHeld::InterruptsHeld() noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kInterruptSignals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace tw6::fmt
