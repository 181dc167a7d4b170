#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace Platform::UTTypeTable {

struct Row {
    std::string identifier;
    std::vector<std::string> supertypes;
    // Lower-case, without the dot; the first is the preferred one.
    std::vector<std::string> extensions;
};

std::span<const Row> rows();

} // namespace Platform::UTTypeTable
