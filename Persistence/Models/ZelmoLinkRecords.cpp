#include "Persistence/Models/ZelmoLinkRecords.h"

#include <array>
#include <functional>
#include <utility>

#include "Platform/Foundation/JSON.h"

namespace Persistence {

namespace {
constexpr std::array<std::pair<ZelmoOutboxEntry::State, const char*>, 4> states{{
    {ZelmoOutboxEntry::State::pending, "pending"},
    {ZelmoOutboxEntry::State::sending, "sending"},
    {ZelmoOutboxEntry::State::sent, "sent"},
    {ZelmoOutboxEntry::State::failed, "failed"},
}};
struct Hasher {
    std::size_t seed = 0;
    template <typename T> Hasher& operator<<(const T& value) {
        seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return *this;
    }
    template <typename T> Hasher& operator<<(const std::optional<T>& value) {
        *this << value.has_value();
        if (value)
            *this << *value;
        return *this;
    }
    Hasher& operator<<(const Platform::Date& d) {
        return *this << static_cast<long long>(d.time_since_epoch().count());
    }
};
} // namespace

const std::array<ZelmoOutboxEntry::State, 4>& ZelmoOutboxEntry::allStates() {
    static const std::array<State, 4> cases{State::pending, State::sending, State::sent, State::failed};
    return cases;
}

std::size_t ZelmoOutboxEntry::hash() const {
    Hasher h;
    h << representationUuid << runId << toString(state) << attempts << lastError;
    h << nextAttemptAt.has_value();
    if (nextAttemptAt)
        h << *nextAttemptAt;
    h << enqueuedAt;
    return h.seed;
}

std::size_t ZelmoCursor::hash() const {
    Hasher h;
    h << installId << lastSequence << resynchronizationPending;
    return h.seed;
}

std::size_t ZelmoSourceLink::hash() const {
    Hasher h;
    h << quilloSourceUuid << zelmoCatalog << zelmoKind << linkedAt;
    return h.seed;
}

std::size_t ZelmoLinkBlacklistEntry::hash() const {
    Hasher h;
    h << representationUuid << installId << photoId;
    return h.seed;
}

std::size_t ZelmoTaxon::hash() const {
    Hasher h;
    h << scientificName << rank << nodeId << gbif << inat << ebird << wikidata << lineage << names << taxonomyVersion;
    return h.seed;
}

ZelmoTaxon::ZelmoTaxon(std::string scientificName, const std::map<std::string, std::string>& commonNames,
                       std::optional<std::string> rank, std::optional<std::string> taxonomyVersion)
    : scientificName(std::move(scientificName)), rank(std::move(rank)), taxonomyVersion(std::move(taxonomyVersion)) {
    try {
        // std::map keeps its keys sorted, and so does the JSON object.
        names = Platform::JSON(commonNames).dump();
    } catch (const std::exception&) {
        names.reset();
    }
}

const std::vector<std::string>& ZelmoTaxon::nameLanguages() {
    static const std::vector<std::string> languages{"en", "fr", "es", "de", "ja"};
    return languages;
}

std::map<std::string, std::string> ZelmoTaxon::nameMap() const {
    std::map<std::string, std::string> out;
    if (!names)
        return out;
    Platform::JSON j = Platform::JSON::parse(*names, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return out;
    for (const auto& [key, value] : j.items()) {
        if (value.is_string()) {
            if (!value.get<std::string>().empty())
                out[key] = value.get<std::string>();
        } else if (value.is_array()) {
            for (const auto& element : value)
                if (element.is_string() && !element.get<std::string>().empty()) {
                    out[key] = element.get<std::string>();
                    break;
                }
        }
    }
    return out;
}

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
