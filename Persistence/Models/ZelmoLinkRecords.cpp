#include "Persistence/Models/ZelmoLinkRecords.h"

#include <array>
#include <utility>

namespace Persistence {

namespace {
constexpr std::array<std::pair<ZelmoOutboxEntry::State, const char*>, 4> states{{
    {ZelmoOutboxEntry::State::pending, "pending"},
    {ZelmoOutboxEntry::State::sending, "sending"},
    {ZelmoOutboxEntry::State::sent, "sent"},
    {ZelmoOutboxEntry::State::failed, "failed"},
}};
} // namespace

std::string ZelmoOutboxEntry::toString(State state) {
    for (const auto& [s, raw] : states)
        if (s == state)
            return raw;
    return "pending";
}

std::optional<ZelmoOutboxEntry::State> ZelmoOutboxEntry::stateFromString(std::string_view text) {
    for (const auto& [s, raw] : states)
        if (text == raw)
            return s;
    return std::nullopt;
}

} // namespace Persistence
