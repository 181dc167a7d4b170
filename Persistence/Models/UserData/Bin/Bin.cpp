#include "Persistence/Models/UserData/Bin/Bin.h"

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

namespace {
template <typename T> void combine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}
template <typename T> void combine(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value());
    if (value)
        combine(seed, *value);
}
} // namespace

std::size_t Bin::hash() const {
    std::size_t seed = 0;
    combine(seed, id);
    combine(seed, internalUuid);
    combine(seed, name);
    combine(seed, formatedFrameDurationValue);
    combine(seed, formatedTimescale);
    combine(seed, formatedFrameWidth);
    combine(seed, formatedFrameHeight);
    combine(seed, createdDate.time_since_epoch().count());
    combine(seed, parentFolder);
    combine(seed, static_cast<std::int64_t>(status));
    combine(seed, order);
    return seed;
}

void to_json(Platform::JSON& j, const Bin& bin) {
    j = keyedJSON(bin);
}

void from_json(const Platform::JSON& j, Bin& bin) {
    // The generic coding takes any integer as a status.
    if (auto status = j.find("status");
        status != j.end() && status->is_number_integer() && !recordStatusFromRaw(status->get<std::int64_t>()))
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "no record status " + status->dump());
    bin = fromKeyedJSON<Bin>(j);
}

} // namespace Persistence
