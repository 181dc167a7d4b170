#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class XPCError : public QuilloError {
public:
    enum class Code {
        // The service could not be reached or started.
        serviceUnavailable,
        // The service went away while a message was outstanding; the
        // connection may be used again and reconnects.
        connectionInterrupted,
        // The connection was invalidated; it is never used again.
        connectionInvalid,
        // A frame was larger than the limit or not valid JSON.
        malformedMessage,
        // The service's handler failed; the description is its error's.
        remoteError,
        // No reply came in time.
        timedOut,
    };
    XPCError(Code code, const std::string& description) : QuilloError(description), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace Platform
