#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Cancellation.h"

namespace Platform {

using ProcessEnvironment = std::map<std::string, std::string>;

// What to start and how. The child gets exactly `arguments` as its argument
// vector (after the program name); nothing goes through a shell.
struct ProcessConfiguration {
    // An absolute or relative path (contains a '/'), or a name looked up in PATH
    // (the PATH of `environment` when given, else this process's).
    std::string executable;
    std::vector<std::string> arguments;
    // The child's whole environment; empty optional inherits this process's.
    std::optional<ProcessEnvironment> environment;
    std::optional<std::filesystem::path> currentDirectory;
    // Written to the child's standard input, which is then closed.
    std::string standardInput;
    // After this long the child gets SIGTERM, and SIGKILL a grace period later.
    std::optional<std::chrono::milliseconds> timeout;
    std::chrono::milliseconds terminationGracePeriod{2000};
    // Cancelling stops the child like a time-out does.
    std::optional<CancellationToken> cancellationToken;
};

enum class TerminationReason { exit, uncaughtSignal };

struct ProcessResult {
    // The exit code, or the signal number when the child was killed by a signal.
    int terminationStatus = 0;
    TerminationReason terminationReason = TerminationReason::exit;
    std::string standardOutput;
    std::string standardError;
    bool timedOut = false;
    bool cancelled = false;

    bool succeeded() const { return terminationReason == TerminationReason::exit && terminationStatus == 0; }
    std::optional<int> terminatingSignal() const {
        if (terminationReason == TerminationReason::uncaughtSignal)
            return terminationStatus;
        return std::nullopt;
    }
};

} // namespace Platform
