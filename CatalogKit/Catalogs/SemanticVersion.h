#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CatalogKit {

// An application version: major, optional minor and patch (absent counts as
// 0), optional pre-release and build texts.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;
    std::optional<std::uint64_t> patch;
    std::optional<std::string> preRelease;
    std::optional<std::string> build;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

} // namespace CatalogKit
