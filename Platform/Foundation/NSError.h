#pragma once

#include <any>
#include <map>
#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

// An error with a domain, a code and user information.
class NSError : public QuilloError {
public:
    NSError(std::string domain, long code, std::map<std::string, std::any> userInfo)
        : QuilloError("Error Domain=" + domain + " Code=" + std::to_string(code)), domain(std::move(domain)),
          code(code), userInfo(std::move(userInfo)) {}
    std::string domain;
    long code;
    std::map<std::string, std::any> userInfo;
};

} // namespace Platform
