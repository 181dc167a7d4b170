#pragma once

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Core {

// An error with a domain, a code and user information.
class NSError : public Platform::QuilloError {
public:
    NSError(std::string domain, long code, std::map<std::string, std::any> userInfo)
        : QuilloError("Error Domain=" + domain + " Code=" + std::to_string(code)), domain(std::move(domain)),
          code(code), userInfo(std::move(userInfo)) {}
    std::string domain;
    long code;
    std::map<std::string, std::any> userInfo;
};

// Runs the closure and turns whatever it raises into NSError("Try", 1) with the
// raised exception (an std::exception_ptr) under "exception".
void tryCatchingException(const std::function<void()>& body);

} // namespace Core
