/*
 * Formats the progress of an ingestion as one line of text, with the rate and remaining time
 * worked out from what this run has done.
 */
#include "App/ProgressLine.h"

#include <cmath>
#include <cstdio>

namespace App {

namespace {

std::string grouped(std::int64_t value) {
    auto digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

} // namespace

std::string durationText(std::chrono::duration<double> duration) {
    // Rounding comes before the split, so 59.6 seconds gives 1:00; negative durations become 0:00.
    auto seconds = static_cast<std::int64_t>(std::llround(std::max(0.0, duration.count())));
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t doneAtStart,
                         std::chrono::duration<double> elapsed) {
    std::string line = "Masters " + grouped(done) + "/" + grouped(total);
    const double seconds = elapsed.count();
    // Masters finished before this run would inflate the rate. With 150 of 400 done, 100 at the
    // start and 10 seconds elapsed, the rate is 5.0/s and 0:50 is left.
    const auto doneNow = done - doneAtStart;
    // Also keeps both divisions below from dividing by zero.
    if (doneNow <= 0 || seconds <= 0)
        return line + "  --/s  -- left";
    const double rate = doneNow / seconds;
    char text[32];
    std::snprintf(text, sizeof text, "  %.1f/s  ", rate);
    line += text;
    const auto left = std::max<std::int64_t>(0, total - done);
    return line + durationText(std::chrono::duration<double>(left / rate)) + " left";
}

} // namespace App
