/*
 * Keeps a child running with open pipes and splits the work between one reader thread and the
 * callers. The reader polls both output pipes, the pidfd and a wake signal, appends what arrives
 * to buffers in the shared State and records the exit; callers sleep on the condition variable
 * until the buffers or the exit satisfy them. Writing bypasses the reader: it goes from the
 * calling thread straight to the pipe under its own mutex. Termination is shared, as the caller
 * sends SIGTERM and sets a kill time, and the reader sends SIGKILL when that time comes.
 */
#include "Platform/Process/PipedProcess.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/ThreadJoiner.h"
#include "Platform/Process/Spawn.h"

namespace Platform {

using Clock = std::chrono::steady_clock;

struct PipedProcess::State : std::enable_shared_from_this<PipedProcess::State> {
    ProcessConfiguration configuration;
    detail::SpawnedChild child;
    detail::WakeSignal wake;
    // Guards the fields from output to exit. The child's descriptors are set before the reader
    // starts.
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::string output;      // standard output not yet taken as lines
    std::string errorOutput; // standard error not yet taken
    bool outputEnded = false;
    bool errorEnded = false;
    bool stopReader = false;
    bool terminateRequested = false;
    std::optional<Clock::time_point> killAt;
    std::optional<detail::ExitInfo> exit;
    std::mutex writeMutex; // one writer at a time; guards child.standardInput
    std::thread reader;
    CancellationToken::Registration tokenHook = 0;

    void readLoop();
    std::optional<std::string> readLineFrom(bool fromError, std::chrono::milliseconds timeout,
                                            const std::optional<CancellationToken>& token);
    void requestTerminate();
    // A pidfd keeps naming this child even if its pid is later given to another process; the plain
    // pid is the fallback. Callers hold mutex and have seen that exit is empty.
    void signal(int sig) const {
        if (child.pidFd.valid())
            detail::sendSignal(child.pidFd.get(), sig);
        else
            ::kill(child.pid, sig);
    }
};

void PipedProcess::State::requestTerminate() {
    {
        // Check, signal and kill time share one lock, so repeated calls send a single SIGTERM and
        // cannot push the kill time back.
        std::lock_guard lock(mutex);
        if (exit || terminateRequested)
            return;
        terminateRequested = true;
        signal(SIGTERM);
        killAt = Clock::now() + configuration.terminationGracePeriod;
    }
    // The reader may be asleep in a poll whose time-out was computed before killAt existed; waking
    // it makes it compute a new one.
    wake.notify();
}

void PipedProcess::State::readLoop() {
    int out = child.standardOutput.get();
    int err = child.standardError.get();
    bool outOpen = true, errOpen = true, killSent = false;
    for (;;) {
        std::optional<Clock::time_point> wakeAt;
        {
            std::lock_guard lock(mutex);
            // Both conditions are needed: stopping before the exit is recorded would leave the
            // child unreaped.
            if (stopReader && exit)
                break;
            if (!killSent)
                wakeAt = killAt;
        }
        // Without a pidfd no descriptor announces the exit, so poll may sleep 10 ms at most before
        // reaping is tried again. A kill time 4 ms away still wins, one 500 ms away does not.
        if (!child.pidFd.valid()) {
            auto soon = Clock::now() + std::chrono::milliseconds(10);
            wakeAt = wakeAt ? std::min(*wakeAt, soon) : soon;
        }
        // An index of -1 means the descriptor is not polled in this pass. The wake signal is added
        // last, which is why it is found at count - 1.
        pollfd fds[4];
        int count = 0, outIndex = -1, errIndex = -1, pidIndex = -1;
        if (outOpen) {
            outIndex = count;
            fds[count++] = {out, POLLIN, 0};
        }
        if (errOpen) {
            errIndex = count;
            fds[count++] = {err, POLLIN, 0};
        }
        bool exited;
        {
            std::lock_guard lock(mutex);
            exited = exit.has_value();
        }
        // A pidfd stays readable after the exit, so polling it further would make poll return at
        // once every time.
        if (child.pidFd.valid() && !exited) {
            pidIndex = count;
            fds[count++] = {child.pidFd.get(), POLLIN, 0};
        }
        fds[count++] = {wake.fd(), POLLIN, 0};
        int rc = ::poll(fds, static_cast<nfds_t>(count), detail::pollTimeout(wakeAt));
        if (rc < 0 && errno != EINTR)
            break;

        // Bytes are collected in local strings first, so callers are not kept waiting for the
        // mutex during the reads.
        std::string gotOut, gotErr;
        if (rc > 0) {
            // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the
            // read is what discovers the end.
            if (outIndex >= 0 && fds[outIndex].revents)
                outOpen = detail::readAvailable(out, gotOut);
            if (errIndex >= 0 && fds[errIndex].revents)
                errOpen = detail::readAvailable(err, gotErr);
            if (fds[count - 1].revents)
                wake.drain();
        }
        std::optional<detail::ExitInfo> reaped;
        if (!exited && ((pidIndex >= 0 && rc > 0 && fds[pidIndex].revents) || !child.pidFd.valid()))
            reaped = detail::reapChild(child.pid, pidIndex >= 0);
        if (reaped) {
            // Take what is left in the pipes; a grandchild holding them open must not keep the stream alive.
            if (outOpen)
                detail::readAvailable(out, gotOut);
            if (errOpen)
                detail::readAvailable(err, gotErr);
            outOpen = errOpen = false;
        }
        {
            // The last bytes, the end flags and the exit are published under one lock, so whoever
            // sees the exit also sees the final output.
            std::lock_guard lock(mutex);
            output += gotOut;
            errorOutput += gotErr;
            if (!outOpen)
                outputEnded = true;
            if (!errOpen)
                errorEnded = true;
            if (reaped)
                exit = reaped;
            // Testing exit after it was updated above keeps SIGKILL from going to a child reaped
            // in this same pass.
            if (killAt && !killSent && !exit && Clock::now() >= *killAt) {
                killSent = true;
                signal(SIGKILL);
            }
        }
        cv.notify_all();
    }
    cv.notify_all();
}

PipedProcess::PipedProcess(ProcessConfiguration configuration) : state_(std::make_shared<State>()) {
    // Checked before spawning, so an already cancelled token leaves no child behind.
    if (configuration.cancellationToken)
        configuration.cancellationToken->throwIfCancelled();
    state_->configuration = std::move(configuration);
    state_->child = detail::spawnChild(state_->configuration);
    // The reader borrows State through a raw pointer; the destructor stops it and gives up the
    // thread before releasing state_.
    auto* state = state_.get();
    state_->reader = std::thread([state] { state->readLoop(); });
    if (state_->configuration.cancellationToken) {
        std::weak_ptr<State> weak = state_;
        state_->tokenHook = state_->configuration.cancellationToken->onCancel([weak] {
            if (auto s = weak.lock())
                s->requestTerminate();
        });
    }
    // The reader is already running here, so a child that answers while it is still being fed
    // cannot block on a full output pipe. Standard input stays open afterwards.
    if (!state_->configuration.standardInput.empty()) {
        try {
            write(state_->configuration.standardInput);
        } catch (const ProcessError&) {
            // The child ended at once; readers see the end of its output.
        }
    }
}

PipedProcess::~PipedProcess() {
    if (state_->configuration.cancellationToken && state_->tokenHook)
        state_->configuration.cancellationToken->removeCallback(state_->tokenHook);
    closeStandardInput();
    // With a grace period of 2000 ms, a child that ignores everything gets SIGTERM after about 2 s
    // and SIGKILL after about 4 s, unless termination was requested earlier.
    if (!waitUntilExit(state_->configuration.terminationGracePeriod))
        terminate();
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->exit.has_value(); }); // SIGKILL follows the grace period
        state_->stopReader = true;
    }
    state_->wake.notify();
    detail::joinOrHandOff(state_->reader);
}

void PipedProcess::write(std::string_view data, std::chrono::milliseconds timeout) {
    // Held for the whole call, so data from two writers cannot mix and closeStandardInput cannot
    // close the descriptor in the middle of a write.
    std::lock_guard writeLock(state_->writeMutex);
    int fd = state_->child.standardInput.get();
    if (fd < 0)
        throw ProcessError(ProcessError::Code::endOfStream, "The standard input of the process is closed.");
    // SIGPIPE would by default end this whole process when the child has closed its input;
    // blocked, the failure shows up as EPIPE instead.
    detail::ScopedSigpipeBlock sigpipeBlock;
    // One deadline covers the entire call; progress does not extend it.
    const auto deadline = Clock::now() + timeout;
    std::size_t offset = 0;
    while (offset < data.size()) {
        ssize_t n = ::write(fd, data.data() + offset, data.size() - offset);
        if (n > 0) {
            // A pipe may take only part. If 65536 of 100000 bytes fit, the next write starts at
            // offset 65536 with 34464 bytes left.
            offset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            int rc = ::poll(&p, 1, detail::pollTimeout(deadline));
            if (rc == 0)
                throw ProcessError(ProcessError::Code::timedOut,
                                   "The process did not read its input in time.");
            // Poll errors and interruptions also lead back to write, which then reports the actual
            // reason.
            continue;
        }
        if (errno == EPIPE) {
            // The blocked SIGPIPE is still pending and must be removed before the block ends, or
            // it would be delivered then.
            detail::ScopedSigpipeBlock::consumePending();
            throw ProcessError(ProcessError::Code::endOfStream, "The process no longer reads its input.");
        }
        throw ProcessError(ProcessError::Code::ioFailed,
                           std::string("Writing to the process failed: ") + std::strerror(errno));
    }
}

void PipedProcess::closeStandardInput() {
    std::lock_guard writeLock(state_->writeMutex);
    state_->child.standardInput.reset();
}

std::optional<std::string> PipedProcess::readLine(std::chrono::milliseconds timeout,
                                                  const std::optional<CancellationToken>& token) {
    return state_->readLineFrom(false, timeout, token);
}

std::optional<std::string> PipedProcess::readErrorLine(std::chrono::milliseconds timeout,
                                                       const std::optional<CancellationToken>& token) {
    return state_->readLineFrom(true, timeout, token);
}

std::optional<std::string> PipedProcess::State::readLineFrom(bool fromError,
                                                             std::chrono::milliseconds timeout,
                                                             const std::optional<CancellationToken>& token) {
    CancellationToken::Registration hook = 0;
    std::weak_ptr<State> weak = shared_from_this();
    if (token)
        hook = token->onCancel([weak] {
            // Taking the mutex for a moment closes a gap: without it the notification could fall
            // between a reader's check of the token and its going to sleep, and be lost.
            if (auto state = weak.lock()) {
                { std::lock_guard lock(state->mutex); }
                state->cv.notify_all();
            }
        });
    // Removes the callback on every way out, exceptions included. It is declared before the lock,
    // so the mutex is released first and a callback waiting for it can finish.
    struct Unhook {
        const std::optional<CancellationToken>& token;
        CancellationToken::Registration id;
        ~Unhook() {
            if (token && id)
                token->removeCallback(id);
        }
    } unhook{token, hook};

    std::unique_lock lock(mutex);
    std::string& buffer = fromError ? errorOutput : output;
    const bool& ended = fromError ? errorEnded : outputEnded;
    std::size_t newline = std::string::npos;
    auto ready = [&] {
        newline = buffer.find('\n');
        return newline != std::string::npos || ended || (token && token->isCancelled());
    };
    // On a time-out an incomplete line stays in the buffer, and a later call can return it once it
    // is complete.
    if (!cv.wait_for(lock, timeout, ready))
        return std::nullopt;
    // A complete line is returned even when the token is cancelled or the output has ended;
    // cancellation in turn wins over an unfinished last line. With "a\nb" and the output ended,
    // calls give "a", then "b", then throw.
    if (newline == std::string::npos) {
        if (token && token->isCancelled())
            throw CancellationError();
        if (buffer.empty())
            throw ProcessError(ProcessError::Code::endOfStream, "The process closed its output.");
        std::string last = std::move(buffer);
        buffer.clear();
        return last;
    }
    std::string line = buffer.substr(0, newline);
    // For "ok\r\nnext" the newline is at 3: the line is "ok\r", trimmed to "ok", and "next"
    // remains. An empty line gives an empty string, which differs from the empty optional of a
    // time-out.
    buffer.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string PipedProcess::takeStandardError() {
    std::lock_guard lock(state_->mutex);
    std::string text = std::move(state_->errorOutput);
    // A moved-from string has no guaranteed content, so it is emptied explicitly before the reader
    // appends again.
    state_->errorOutput.clear();
    return text;
}

bool PipedProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    // Turns false when the reader has recorded the exit, slightly after the child actually ends.
    return !state_->exit;
}

pid_t PipedProcess::processIdentifier() const {
    return state_->child.pid;
}

std::optional<ProcessResult> PipedProcess::waitUntilExit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, timeout, [&] { return state_->exit.has_value(); }))
        return std::nullopt;
    ProcessResult result;
    result.terminationStatus = state_->exit->status;
    result.terminationReason = state_->exit->reason;
    // A copy: the text stays available to readErrorLine and takeStandardError. Standard output is
    // not filled in, since it belongs to readLine.
    result.standardError = state_->errorOutput;
    return result;
}

void PipedProcess::terminate() {
    state_->requestTerminate();
}

void PipedProcess::interrupt() {
    std::lock_guard lock(state_->mutex);
    if (!state_->exit)
        state_->signal(SIGINT);
}

} // namespace Platform
