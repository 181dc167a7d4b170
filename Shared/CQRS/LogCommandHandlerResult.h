#pragma once

#include <source_location>
#include <string>

#include "Platform/Log/Logger.h"
#include "Shared/CQRS/CommandHandlerResult.h"

namespace Shared {

// The standard line of a handler's result: a failure always at error level
// ("[CommandHandler] Command failed: <event>"), a success at info level
// ("[CommandHandler] Command succeeded: <event>") unless onlyError.
template <typename Logger, typename S, typename F>
void logCommandHandlerResult(Logger& logger, const CommandHandlerResult<S, F>& result, bool onlyError = false,
                             std::source_location where = std::source_location::current()) {
    if (result.isFailure()) {
        logger.logLazy(
            Platform::LogLevel::error,
            [&] { return "[CommandHandler] Command failed: " + result.event().actionDescription(); }, where);
    } else if (!onlyError) {
        logger.logLazy(
            Platform::LogLevel::info,
            [&] { return "[CommandHandler] Command succeeded: " + result.event().actionDescription(); },
            where);
    }
}

} // namespace Shared
