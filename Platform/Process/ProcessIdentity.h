#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace Platform {

// Names one process for as long as the machine runs: a pid alone is reused,
// a pid with its start time is not.
struct ProcessIdentity {
    std::string host;
    pid_t pid = 0;
    // Clock ticks after boot at which the process started.
    std::uint64_t startTime = 0;

    static const ProcessIdentity& current();
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The machine's host name; "localhost" when it cannot be read.
std::string hostName();

// The start time of a running process of this machine; nothing when no
// process has that pid.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// True when the process named by `identity` is known to have ended: it ran on
// this host and no process with its pid and start time exists now. A process
// of another host is never known to have ended.
bool hasEnded(const ProcessIdentity& identity);

} // namespace Platform
