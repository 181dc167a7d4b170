#pragma once

#include <exception>

namespace Platform {

// How a publisher ended: finished normally, or failed with an error.
class Completion {
public:
    static Completion finished() { return Completion(nullptr); }
    static Completion failure(std::exception_ptr error) { return Completion(std::move(error)); }

    bool isFinished() const { return !error_; }
    bool isFailure() const { return static_cast<bool>(error_); }
    // The failure's error; null when finished.
    const std::exception_ptr& error() const { return error_; }

private:
    explicit Completion(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

} // namespace Platform
