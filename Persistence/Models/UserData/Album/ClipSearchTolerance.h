#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace Persistence {

// How close an image must be to a text prompt in the text-image search;
// coded as its position.
enum class ClipSearchTolerance { Close = 0, Standard = 1, Tolerant = 2, VeryTolerant = 3 };

namespace ClipSearchTolerances {
std::optional<ClipSearchTolerance> fromRawValue(std::int64_t raw);
const std::array<ClipSearchTolerance, 4>& allCases();
} // namespace ClipSearchTolerances

// An integer that is no case fails to decode.
void to_json(nlohmann::json& j, ClipSearchTolerance tolerance);
void from_json(const nlohmann::json& j, ClipSearchTolerance& tolerance);

} // namespace Persistence
