/*
 * Runs a child to its end from a single poll loop that feeds its input, collects its output,
 * applies the limits and reaps it. The loop runs on the calling thread for run, and on an owned
 * thread for launch. Requests to terminate or cancel do not signal the child themselves: they set
 * a flag and trigger the wake signal, and the loop then sends SIGTERM and later SIGKILL. After a
 * launched child ends, the thread stores the result, calls the completion and only then marks the
 * run finished, so isRunning can be false while waitUntilExit still waits on other threads.
 */
#include "Platform/Process/Process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/ThreadJoiner.h"
#include "Platform/Process/Spawn.h"

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;
using detail::SpawnedChild;

// An empty value means no limit, so it loses against any time; the result is empty only when both
// are.
std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// Feeds standard input, collects both outputs, enforces the time-out and
// cancellation, and reaps the child. Runs on one thread until the child is gone.
ProcessResult supervise(SpawnedChild& child, const ProcessConfiguration& configuration,
                        const detail::WakeSignal& wake, const std::atomic<bool>& terminateRequested) {
    // Covers the writes below: a child that closes its input early then causes EPIPE rather than a
    // SIGPIPE that could end this process.
    detail::ScopedSigpipeBlock sigpipeBlock;
    ProcessResult result;
    const auto start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (configuration.timeout)
        deadline = start + *configuration.timeout;
    std::optional<Clock::time_point> killAt;
    bool termSent = false, killSent = false;
    std::size_t inputOffset = 0;
    // With nothing to send, closing at once lets a child that reads its input see the end instead
    // of waiting.
    if (configuration.standardInput.empty())
        child.standardInput.reset();

    // The plain pid suffices here because this loop is also what reaps the child, and a pid is not
    // reused before that.
    auto sendTerm = [&] {
        termSent = true;
        ::kill(child.pid, SIGTERM);
        killAt = Clock::now() + configuration.terminationGracePeriod;
    };

    std::optional<detail::ExitInfo> exit;
    while (!exit) {
        auto now = Clock::now();
        // The first reason found is final, since termSent blocks the others. If the token is
        // cancelled and the deadline has passed as well, only cancelled is set; a terminate
        // request sets neither flag.
        if (!termSent) {
            if (configuration.cancellationToken && configuration.cancellationToken->isCancelled()) {
                result.cancelled = true;
                sendTerm();
            } else if (terminateRequested.load()) {
                sendTerm();
            } else if (deadline && now >= *deadline) {
                result.timedOut = true;
                sendTerm();
            }
        }
        // Reads the clock again because killAt may have just been set from a time later than now;
        // with a grace period of zero SIGKILL thus follows in the same pass.
        if (killAt && !killSent && Clock::now() >= *killAt) {
            killSent = true;
            ::kill(child.pid, SIGKILL);
        }

        pollfd fds[5];
        int count = 0;
        // An index of -1 marks a descriptor left out of this pass, either closed earlier or not
        // available.
        int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1;
        if (child.standardOutput.valid()) {
            outIndex = count;
            fds[count++] = {child.standardOutput.get(), POLLIN, 0};
        }
        if (child.standardError.valid()) {
            errIndex = count;
            fds[count++] = {child.standardError.get(), POLLIN, 0};
        }
        if (child.standardInput.valid()) {
            inIndex = count;
            fds[count++] = {child.standardInput.get(), POLLOUT, 0};
        }
        if (child.pidFd.valid()) {
            pidIndex = count;
            fds[count++] = {child.pidFd.get(), POLLIN, 0};
        }
        fds[count++] = {wake.fd(), POLLIN, 0};

        // A limit already acted on is dropped, or poll would keep returning at once. With a
        // time-out of 500 ms and a grace period of 2000 ms, the loop sleeps until 500, then until
        // about 2500, then without a limit.
        std::optional<Clock::time_point> wakeAt =
            killSent ? std::nullopt : earliest(termSent ? std::nullopt : deadline, killAt);
        // Without a pidfd, exits are noticed by polling waitpid.
        if (!child.pidFd.valid())
            wakeAt = earliest(wakeAt, Clock::now() + std::chrono::milliseconds(10));
        int rc = ::poll(fds, static_cast<nfds_t>(count), detail::pollTimeout(wakeAt));
        if (rc < 0 && errno != EINTR)
            break;
        if (rc > 0) {
            if (outIndex >= 0 && fds[outIndex].revents)
                if (!detail::readAvailable(child.standardOutput.get(), result.standardOutput))
                    child.standardOutput.reset();
            if (errIndex >= 0 && fds[errIndex].revents)
                if (!detail::readAvailable(child.standardError.get(), result.standardError))
                    child.standardError.reset();
            if (inIndex >= 0 && fds[inIndex].revents) {
                // On the writing end these events mean nobody reads any more, so the rest of the
                // input is given up without trying a write.
                if (fds[inIndex].revents & (POLLERR | POLLHUP)) {
                    child.standardInput.reset();
                } else {
                    const auto& input = configuration.standardInput;
                    ssize_t n = ::write(child.standardInput.get(), input.data() + inputOffset,
                                        input.size() - inputOffset);
                    // Input may go out in pieces: if 4 of 10 bytes are taken, the next pass offers
                    // the 6 from offset 4. At offset 10 the pipe is closed, which tells the child
                    // its input is complete.
                    if (n > 0)
                        inputOffset += static_cast<std::size_t>(n);
                    // EAGAIN and EINTR are temporary and leave the pipe open for the next pass.
                    if (n < 0 && errno != EAGAIN && errno != EINTR) {
                        // The child stopped reading; what it did not take is dropped.
                        detail::ScopedSigpipeBlock::consumePending();
                        child.standardInput.reset();
                    }
                    if (inputOffset >= input.size())
                        child.standardInput.reset();
                }
            }
            // An undrained signal would stay readable and keep poll from sleeping. The request
            // behind it is not lost, as the flags are read again at the top of the loop.
            if (fds[count - 1].revents)
                wake.drain();
            if (pidIndex >= 0 && fds[pidIndex].revents)
                exit = detail::reapChild(child.pid, true);
        }
        // Also runs after a poll that merely timed out, which is how the 10 ms rhythm notices the
        // exit. An empty result means the child is still there.
        if (!exit && !child.pidFd.valid())
            exit = detail::reapChild(child.pid, false);
    }
    if (!exit)
        exit = detail::reapChild(child.pid, true);

    // What the child wrote before it ended is still in the pipes. A grandchild
    // holding them open must not keep us here, so read only what is there.
    if (child.standardOutput.valid())
        detail::readAvailable(child.standardOutput.get(), result.standardOutput);
    if (child.standardError.valid())
        detail::readAvailable(child.standardError.get(), result.standardError);
    child.standardOutput.reset();
    child.standardError.reset();
    child.standardInput.reset();

    result.terminationStatus = exit->status;
    result.terminationReason = exit->reason;
    return result;
}

// The token's callback may still run after removal, so it holds the wake
// signal by shared pointer.
struct TokenHook {
    std::optional<CancellationToken> token;
    CancellationToken::Registration id = 0;
    TokenHook(const std::optional<CancellationToken>& t, const std::shared_ptr<detail::WakeSignal>& wake)
        : token(t) {
        // The callback only wakes the loop, which then asks the token itself and decides what to
        // send.
        if (token)
            id = token->onCancel([wake] { wake->notify(); });
    }
    ~TokenHook() {
        if (token && id)
            token->removeCallback(id);
    }
};

} // namespace

// Shared between the Process and its thread, so the thread can finish its work even if the
// completion destroys the Process.
struct Process::State {
    ProcessConfiguration configuration;
    std::shared_ptr<detail::WakeSignal> wake = std::make_shared<detail::WakeSignal>();
    std::atomic<bool> terminateRequested{false};
    std::shared_ptr<SpawnedChild> child; // its pidfd stays open, so signals never reach a reused pid
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    bool launched = false;
    // Set after the completion has returned, whereas result is set before it starts.
    bool finished = false;
    pid_t pid = -1;
    std::optional<ProcessResult> result;
    std::thread thread;
};

Process::Process(ProcessConfiguration configuration) : state_(std::make_shared<State>()) {
    state_->configuration = std::move(configuration);
}

Process::~Process() {
    bool running;
    {
        std::lock_guard lock(state_->mutex);
        // The lock ends with this block because the thread needs the same mutex to record its
        // result and to finish.
        running = state_->launched && !state_->finished;
    }
    if (running)
        terminate();
    // The completion may destroy this Process, and then this line runs on the very thread to be
    // joined, which cannot join itself.
    detail::joinOrHandOff(state_->thread);
}

void Process::launch(Completion completion) {
    // Held until the thread is stored in state_, so the new thread cannot publish a result or
    // enter the completion before launch is done.
    std::unique_lock lock(state_->mutex);
    if (state_->launched)
        throw ProcessError(ProcessError::Code::launchFailed, "The process was launched already.");
    // If this throws, launched is still false and launch may be called again.
    auto child = std::make_shared<SpawnedChild>(detail::spawnChild(state_->configuration));
    state_->launched = true;
    state_->pid = child->pid;
    state_->child = child;
    auto state = state_;
    state_->thread = std::thread([state, child, completion = std::move(completion)] {
        ProcessResult result;
        {
            // The inner scope removes the token callback before the result is published and the
            // completion runs.
            TokenHook hook(state->configuration.cancellationToken, state->wake);
            result = supervise(*child, state->configuration, *state->wake, state->terminateRequested);
        }
        {
            // Published before the completion, so that isRunning and waitUntilExit answer
            // correctly from inside it. The lock is released again because those calls take it.
            std::lock_guard lock(state->mutex);
            state->result = result;
        }
        if (completion)
            completion(result);
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
        }
        // Waiters test finished, not result, so this is the one place that has to notify.
        state->cv.notify_all();
    });
}

void Process::interrupt() {
    std::lock_guard lock(state_->mutex);
    // Does nothing before launch or once the result is stored.
    if (!state_->child || state_->result)
        return;
    if (state_->child->pidFd.valid())
        detail::sendSignal(state_->child->pidFd.get(), SIGINT);
    else
        ::kill(state_->child->pid, SIGINT);
}

void Process::terminate() {
    // The flag must be set before the wake, or the loop could wake, find nothing and sleep again.
    // It is kept if set before launch, and the child then gets SIGTERM in the first pass.
    state_->terminateRequested = true;
    state_->wake->notify();
}

bool Process::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->launched && !state_->result;
}

pid_t Process::processIdentifier() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

std::optional<ProcessResult> Process::waitUntilExit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->launched)
        throw ProcessError(ProcessError::Code::notRunning, "The process was not launched.");
    // From inside the completion the result is there but the completion has not returned.
    if (std::this_thread::get_id() == state_->thread.get_id())
        return state_->result;
    // When this returns nothing the run simply goes on, and the call may be repeated.
    if (!state_->cv.wait_for(lock, timeout, [&] { return state_->finished; }))
        return std::nullopt;
    return state_->result;
}

ProcessResult Process::run(const ProcessConfiguration& configuration) {
    if (configuration.cancellationToken)
        configuration.cancellationToken->throwIfCancelled();
    auto child = detail::spawnChild(configuration);
    auto wake = std::make_shared<detail::WakeSignal>();
    // The loop expects a terminate flag, but nobody else can reach this child, so it stays false.
    std::atomic<bool> never{false};
    ProcessResult result;
    {
        TokenHook hook(configuration.cancellationToken, wake);
        result = supervise(child, configuration, *wake, never);
    }
    // Thrown only after supervise has reaped the child; the output collected until then is
    // discarded.
    if (result.cancelled)
        throw CancellationError();
    return result;
}

} // namespace Platform
