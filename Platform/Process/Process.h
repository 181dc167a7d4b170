#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Process/ProcessConfiguration.h"
#include "Platform/Process/ProcessError.h"

namespace Platform {

// One child process run to its end, its output captured. Reading standard
// output and standard error happens together with writing standard input, so
// large outputs never dead-lock on full pipes. The owner always reaps the
// child: destroying a running Process terminates it and waits for it.
class Process {
public:
    using Completion = std::function<void(const ProcessResult&)>;

    explicit Process(ProcessConfiguration configuration);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Runs the child on a thread this object owns; `completion` runs there
    // once the child has been reaped (it may destroy this Process). Throws
    // ProcessError when the child cannot be started, and when called twice.
    void launch(Completion completion = {});

    // SIGTERM now, SIGKILL after the grace period if the child is still there.
    void terminate();
    // SIGINT, nothing more.
    void interrupt();

    bool isRunning() const;
    // The child's pid once launched; -1 before.
    pid_t processIdentifier() const;

    // The result once the child has been reaped and the completion ran;
    // nothing when the time-out passed first.
    std::optional<ProcessResult> waitUntilExit(std::chrono::milliseconds timeout) const;

    // Runs the child on the calling thread and answers how it ended. Throws
    // ProcessError when it cannot be started, CancellationError when the
    // configuration's token was cancelled (after the child has been reaped).
    // A time-out is not an error: the result says timedOut.
    static ProcessResult run(const ProcessConfiguration& configuration);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Platform
