#pragma once

// Id lists of the search cache: decimal row ids each enclosed in "|"
// ("|3||7|"), NULL when there is none. Membership is a search for "|id|".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Persistence::IdList {

inline constexpr const char* separator = "|";

// "|3||7|" for {3, 7}; none for no id.
std::optional<std::string> make(const std::vector<std::int64_t>& ids);
// The ids in order; empty pieces and pieces that are no number carry none.
std::vector<std::int64_t> ids(const std::optional<std::string>& list);
bool contains(const std::optional<std::string>& list, std::int64_t id);
// The LIKE pattern of a membership test, bound as a parameter: "%|12|%".
std::string likePattern(std::int64_t id);

} // namespace Persistence::IdList
