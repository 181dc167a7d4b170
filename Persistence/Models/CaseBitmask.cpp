#include "Persistence/Models/CaseBitmask.h"

#include <chrono>

#include "CorePersistence/Database/Limits.h"

namespace Persistence {

int argumentChunkSize(CorePersistence::Database& db) {
    return CorePersistence::hostParameterLimit(db) - 100;
}

std::optional<Platform::Date> sanitizedForStorage(Platform::Date date) {
    auto days = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd{days};
    if (static_cast<int>(ymd.year()) >= 10000)
        return std::nullopt;
    return date;
}

namespace {
// The byte length of the line break at `at`, or 0.
std::size_t lineBreakLength(std::string_view s, std::size_t at) {
    char c = s[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return 1;
    if (s.substr(at, 2) == "\xC2\x85")
        return 2;
    if (s.substr(at, 3) == "\xE2\x80\xA8" || s.substr(at, 3) == "\xE2\x80\xA9")
        return 3;
    return 0;
}
} // namespace

std::string joiningLines(std::string_view text, std::string_view separator) {
    std::string joined;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) {
            if (!joined.empty())
                joined += separator;
            joined += text.substr(start, end - start);
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        if (auto n = lineBreakLength(text, i)) {
            flush(i);
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    flush(text.size());
    return joined;
}

} // namespace Persistence
