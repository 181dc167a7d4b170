/*
 * Turns the first SIGINT or SIGTERM into a flag that the program polls through
 * terminationRequested(). The handler sets a lock-free atomic and calls sigaction, both allowed
 * inside a signal handler, and restores the default action for both signals.
 */
#include "Platform/Process/TerminationSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace Platform::CurrentProcess {

namespace {

std::atomic<bool> gRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

void onTerminationSignal(int) {
    gRequested.store(true);
    // The next one takes the default way out: an impatient user is never stuck.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(SIGINT, &defaultAction, nullptr);
    ::sigaction(SIGTERM, &defaultAction, nullptr);
}

} // namespace

bool isTerminal(int fileDescriptor) { return ::isatty(fileDescriptor) == 1; }

void catchTerminationSignals() {
    // No SA_RESTART is set, so a blocking call can return with EINTR when the signal arrives.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool terminationRequested() { return gRequested.load(); }

} // namespace Platform::CurrentProcess
