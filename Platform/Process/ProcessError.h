#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class ProcessError : public QuilloError {
public:
    enum class Code {
        executableNotFound, // no such file, or nothing of that name in PATH
        launchFailed,       // posix_spawn or a pipe could not be set up
        notRunning,         // the child has exited or was never started
        endOfStream,        // the child closed its output
        timedOut,           // a wait on the child's pipes ran out of time
        ioFailed,           // reading or writing a pipe failed
    };
    ProcessError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace Platform
