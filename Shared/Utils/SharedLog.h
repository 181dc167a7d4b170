#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Shared {

// Levels of the framework code, least to most severe.
enum class SharedLogLevel { verbose, debug, info, notice, warning, error, severe, alert, emergency };

// The utilities of this module write through one replaceable sink. The
// Writing never throws.
using SharedLogSink = std::function<void(SharedLogLevel, const std::string&)>;

void setSharedLogSink(SharedLogSink sink); // an empty sink restores the default
void sharedLog(SharedLogLevel level, const std::string& message) noexcept;

// Builds the message only when someone listens at that level.
bool sharedLogEnabled(SharedLogLevel level) noexcept;
template <typename F> void sharedLogLazy(SharedLogLevel level, F&& build) noexcept {
    if (!sharedLogEnabled(level))
        return;
    try {
        sharedLog(level, std::string(build()));
    } catch (...) {
        // Logging never throws: a message that cannot be built is left out.
    }
}

} // namespace Shared
