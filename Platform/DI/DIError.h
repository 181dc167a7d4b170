#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

// A resolution or container set-up the container cannot honour. These are
// programming errors of the registering modules, thrown so that callers and
// tests can see them instead of the process stopping.
class DIError : public QuilloError {
public:
    enum class Code {
        missingRegistration, // nothing registered for the type and name
        circularDependency,  // a factory needs, directly or not, its own type
        nullInstance,        // a factory produced no instance
        invalidHierarchy,    // a child container that would make a cycle or has another parent
    };

    DIError(Code code, std::string description, std::string typeName = {}, std::string name = {})
        : QuilloError(std::move(description)), code_(code), typeName_(std::move(typeName)),
          name_(std::move(name)) {}

    Code code() const { return code_; }
    // The demangled type that was being resolved, when there is one.
    const std::string& typeName() const { return typeName_; }
    // The registration name, empty for unnamed registrations.
    const std::string& name() const { return name_; }

private:
    Code code_;
    std::string typeName_;
    std::string name_;
};

} // namespace Platform
