#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class KeychainError : public QuilloError {
public:
    enum class Code {
        // The credentials file exists but its key file does not.
        keyUnavailable,
        // The credentials file or the key file is damaged, or the key does not open it.
        unreadable,
        // The credentials could not be written.
        writeFailed,
    };
    KeychainError(Code code, const std::string& description) : QuilloError(description), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace Platform
