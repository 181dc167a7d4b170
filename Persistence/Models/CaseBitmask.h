#pragma once

// Sets of enumeration cases stored as one integer (bit i = the i-th case in
// declaration order), and small value functions of the persistence layer.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"

namespace CorePersistence {
class Database;
}

namespace Persistence {

// Bits 0 to 62 carry cases; a case at position 63 or later has no stored
// form and is left out (the bitmask would need the sign bit).
template <typename E, std::size_t N>
std::int64_t caseBitmask(const std::set<E>& cases, const std::array<E, N>& allCases) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < N && i < 63; ++i)
        if (cases.count(allCases[i]))
            mask |= std::uint64_t(1) << i;
    return static_cast<std::int64_t>(mask);
}

// Bits beyond the last case are ignored.
template <typename E, std::size_t N>
std::set<E> casesFromBitmask(std::int64_t bitmask, const std::array<E, N>& allCases) {
    std::set<E> cases;
    const auto mask = static_cast<std::uint64_t>(bitmask);
    for (std::size_t i = 0; i < N && i < 63; ++i)
        if (mask & (std::uint64_t(1) << i))
            cases.insert(allCases[i]);
    return cases;
}

// The connection's limit on host parameters of one statement, minus 100.
int argumentChunkSize(CorePersistence::Database& db);

// The date when its year is below 10000, else none.
std::optional<Platform::Date> sanitizedForStorage(Platform::Date date);

// The lines of the text (split at LF, VT, FF, CR, U+0085, U+2028, U+2029),
// empty ones dropped, joined with the separator.
std::string joiningLines(std::string_view text, std::string_view separator);

} // namespace Persistence
