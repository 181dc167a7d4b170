#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class UserDefaultsError : public QuilloError {
public:
    enum class Code {
        invalidDomain, // a suite name that cannot be a file name
        invalidValue,  // registered defaults that are not a JSON object
    };
    UserDefaultsError(Code code, std::string description)
        : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace Platform
