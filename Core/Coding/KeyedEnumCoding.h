#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Core {

// Thrown when a keyed enumeration object does not hold exactly one known key.
class KeyedEnumDecodingError : public std::runtime_error {
public:
    KeyedEnumDecodingError() : std::runtime_error("Invalid number of keys found, expected one.") {}
};

// Finds the one member of `j` whose name is among `keys`; throws when the
// value is no object or the count of recognised members is not one.
// Returns the index in `keys` and the member's value.
inline std::pair<std::size_t, const nlohmann::json*> decodeSingleKey(const nlohmann::json& j,
                                                                     const std::vector<std::string>& keys) {
    if (!j.is_object())
        throw KeyedEnumDecodingError();
    std::optional<std::size_t> found;
    const nlohmann::json* value = nullptr;
    int recognised = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (it.key() == keys[i]) {
                ++recognised;
                found = i;
                value = &it.value();
            }
        }
    }
    if (recognised != 1)
        throw KeyedEnumDecodingError();
    return {*found, value};
}

} // namespace Core
