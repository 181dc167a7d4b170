#pragma once

// Building blocks shared by Process and PipedProcess; not for other modules.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Process/ProcessConfiguration.h"

namespace Platform::detail {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd standardInput;  // our writing end
    UniqueFd standardOutput; // our reading end
    UniqueFd standardError;  // our reading end
    UniqueFd pidFd;          // readable once the child exited; may be invalid on old kernels
};

// The file that `executable` names; throws ProcessError(executableNotFound).
std::filesystem::path resolveExecutable(const std::string& executable,
                                        const std::optional<ProcessEnvironment>& environment);

// Starts the child with pipes on its standard streams (all non-blocking on our side).
SpawnedChild spawnChild(const ProcessConfiguration& configuration);

struct ExitInfo {
    int status = 0;
    TerminationReason reason = TerminationReason::exit;
};
// Reaps the child; with block false it answers nothing while the child runs.
std::optional<ExitInfo> reapChild(pid_t pid, bool block);

// Reads what is available. Answers false at end of file.
bool readAvailable(int fd, std::string& into);

// An eventfd that wakes a poll loop from other threads.
class WakeSignal {
public:
    WakeSignal();
    void notify() const;
    void drain() const;
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// Blocks SIGPIPE on the calling thread for its lifetime, so writes to a pipe
// whose reader went away fail with EPIPE instead of killing the process.
class ScopedSigpipeBlock {
public:
    ScopedSigpipeBlock();
    ~ScopedSigpipeBlock();
    ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
    ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;
    // Consumes a SIGPIPE that a failed write left pending on this thread.
    static void consumePending();

private:
    bool wasBlocked_ = false;
};

// pidfd calls through syscall(): glibc 2.36's header lacks C linkage for C++.
int openPidFd(pid_t pid);
int sendSignal(int pidFd, int sig);

// Milliseconds for poll() until deadline, at least 0; -1 when there is none.
int pollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline);

} // namespace Platform::detail
