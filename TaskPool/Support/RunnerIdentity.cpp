/*
 * Builds runner identifiers and parses them back from the right, so both functions must keep the
 * same field order and separators.
 */
#include "TaskPool/Support/RunnerIdentity.h"

#include <charconv>

namespace TaskPool {

namespace {
template <typename Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first unusable character, so "12x" would give 12; requiring the whole
    // text to be consumed rejects it.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}
} // namespace

std::string processRunnerId(const std::string& name, const Platform::ProcessIdentity& process) {
    return name + "@" + process.host + ":" + std::to_string(process.pid) + ":" +
           std::to_string(process.startTime);
}

std::optional<Platform::ProcessIdentity> runnerProcess(const std::string& runnerId) {
    // The last '@' splits, so the name may contain one itself: "a@b@h:7:9" leaves "h:7:9".
    auto at = runnerId.rfind('@');
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view rest(runnerId);
    rest.remove_prefix(at + 1);
    auto lastColon = rest.rfind(':');
    if (lastColon == std::string_view::npos || lastColon == 0)
        return std::nullopt;
    // Searching left of the last colon lets the host contain colons: "::1:7:9" gives host "::1",
    // pid 7, start 9.
    auto pidColon = rest.rfind(':', lastColon - 1);
    if (pidColon == std::string_view::npos || pidColon == 0)
        return std::nullopt;
    auto pid = number<pid_t>(rest.substr(pidColon + 1, lastColon - pidColon - 1));
    auto start = number<std::uint64_t>(rest.substr(lastColon + 1));
    if (!pid || !start || *pid <= 0)
        return std::nullopt;
    return Platform::ProcessIdentity{std::string(rest.substr(0, pidColon)), *pid, *start};
}

} // namespace TaskPool
