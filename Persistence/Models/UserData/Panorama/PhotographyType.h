#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Persistence {

// The photography types of the automatic classification, by raw value.
enum class PhotographyType {
    Architecture = 0,
    Food = 1,
    Animals = 2,
    Nature = 3,
    Portrait = 4,
    Automotive = 5,
    Astrophotography = 6,
    Wedding = 7,
    Street = 8,
    Fashion = 9,
    Underwater = 10,
    Sport = 11,
    People = 12,
    Whiteboard = 13,
    Conference = 14,
    Screenshot = 15,
    NoClass = 16,
    Aerial = 17,
    Night = 18,
    CloseUp = 19,
    Abstract = 20,
    Meme = 21,
    Document = 22,
    Drawing = 23,
};

inline std::optional<PhotographyType> photographyTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 23)
        return std::nullopt;
    return static_cast<PhotographyType>(raw);
}

} // namespace Persistence
