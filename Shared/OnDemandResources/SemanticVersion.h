#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// major[.minor[.patch]][-pre.release][+build]; a missing minor or patch is 0.
struct SemanticVersion {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> preRelease;

    static std::optional<SemanticVersion> parse(std::string_view text);
    // Precedence: numbers, then pre-release (a version without one is later).
    friend int compare(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b) { return compare(a, b) < 0; }
};

} // namespace Shared
