/*
 * Supplies the accent colour from a replaceable callback and falls back to a fixed blue. The
 * callback and its mutex live in function statics, so they exist whenever first needed. The first
 * accentColor() call fixes the result for the process; a source set later has no effect.
 */
#include <mutex>

#include "Shared/Config/AppConfig.h"

namespace Shared {
namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
std::function<std::optional<ThemeColor>()>& accentSource() {
    static std::function<std::optional<ThemeColor>()> source;
    return source;
}

} // namespace

void AppConfig::setAccentColorSource(std::function<std::optional<ThemeColor>()> source) {
    std::lock_guard lock(sourceMutex());
    accentSource() = std::move(source);
}

ThemeColor AppConfig::accentColor() {
    static const ThemeColor color = [] {
        std::function<std::optional<ThemeColor>()> source;
        {
            // The lock covers only the copy, so the source runs unlocked and may itself call
            // setAccentColorSource() without deadlock.
            std::lock_guard lock(sourceMutex());
            source = accentSource();
        }
        std::optional<ThemeColor> value;
        if (source) {
            try {
                value = source();
            } catch (...) {
                // A failing source reads as none: the system blue below.
            }
        }
        return value.value_or(ThemeColor{0.0, 122.0 / 255.0, 1.0, 1.0});
    }();
    return color;
}

} // namespace Shared
