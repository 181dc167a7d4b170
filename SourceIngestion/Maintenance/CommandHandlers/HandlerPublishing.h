#pragma once

// How the maintenance handlers hand their result over: the success event is
// published, and when that publication fails a failure event carrying the
// publication error is published instead (its own publication error
// ignored) and returned. A failure is published the same way.

#include <exception>
#include <string>

namespace SourceIngestion {

// The text a failure event carries for the error.
inline std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

template <typename Handler, typename MakeFailure>
typename Handler::Result publishResult(Handler& handler, typename Handler::Result result, MakeFailure&& makeFailure) {
    try {
        handler.publish(result);
        return result;
    } catch (...) {
        if (result.isFailure())
            return result;
        auto failure = Handler::Result::failure(makeFailure(errorText(std::current_exception())));
        try {
            handler.publish(failure);
        } catch (...) {
        }
        return failure;
    }
}

} // namespace SourceIngestion
