#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Process/ProcessConfiguration.h"
#include "Platform/Process/ProcessError.h"

namespace Platform {

// A long-running child whose pipes stay open, for line-oriented protocols:
// the caller writes requests to its standard input and reads answers line by
// line. A thread owned by this object reads both outputs all the time (so
// the child never blocks on a full pipe) and reaps the child. The
// configuration's time-out does not apply; cancellation does.
class PipedProcess {
public:
    // Starts the child; throws ProcessError when it cannot be started.
    explicit PipedProcess(ProcessConfiguration configuration);
    // Closes standard input, gives the child the grace period to end, then
    // terminates it; always reaps it and joins the reader.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    // Writes all of data. Throws ProcessError: endOfStream when the child no
    // longer reads, timedOut when the pipe stayed full for `timeout`.
    void write(std::string_view data, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void closeStandardInput();

    // The next line of standard output without its line end ("\n" or "\r\n").
    // Nothing when no full line arrived within the time-out. Throws
    // ProcessError(endOfStream) once the output ended and every line was read
    // (a last line without line end is answered first), CancellationError
    // when the token is cancelled.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout,
                                        const std::optional<CancellationToken>& token = std::nullopt);

    // The same for standard error (tools that answer with markers there).
    std::optional<std::string> readErrorLine(std::chrono::milliseconds timeout,
                                             const std::optional<CancellationToken>& token = std::nullopt);
    // Standard error received so far and not yet read as lines, removed from the buffer.
    std::string takeStandardError();

    bool isRunning() const;
    pid_t processIdentifier() const;
    // How the child ended, or nothing when it still runs after the time-out.
    std::optional<ProcessResult> waitUntilExit(std::chrono::milliseconds timeout) const;
    // SIGTERM now, SIGKILL after the grace period.
    void terminate();
    // SIGINT, nothing more.
    void interrupt();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Platform
