#pragma once

#include <stdexcept>
#include <string>

namespace Platform {

// Base of every error type of the system. A component's error enumeration
// becomes a subclass holding its own `Code`; what() is the description.
class QuilloError : public std::runtime_error {
public:
    explicit QuilloError(const std::string& description, std::string localizedKey = {})
        : std::runtime_error(description), key_(std::move(localizedKey)) {}

    // The dotted localisation key, empty when the error has none.
    const std::string& localizedKey() const noexcept { return key_; }

private:
    std::string key_;
};

} // namespace Platform
