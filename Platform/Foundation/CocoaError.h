#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

// The platform's general error codes that our services report.
class CocoaError : public QuilloError {
public:
    enum class Code : int { userCancelled = 3072 };

    explicit CocoaError(Code code) : QuilloError(describe(code)), code_(code) {}
    Code code() const { return code_; }

private:
    static std::string describe(Code code) {
        switch (code) {
        case Code::userCancelled:
            return "The operation was cancelled.";
        }
        return "The operation could not be completed.";
    }
    Code code_;
};

} // namespace Platform
