#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Core {

// Whether a file-system entry is a symbolic link or an alias file, and where it leads.
namespace LinkResolver {

enum class LinkType { symlink, alias, notALink };

struct LinkInfo {
    std::optional<std::string> destination;
    LinkType type = LinkType::notALink;
    std::optional<bool> isStale; // aliases only
    friend bool operator==(const LinkInfo&, const LinkInfo&) = default;
};

LinkType linkType(const std::string& atPath);
// The stored destination text (may be relative); none, with a line on standard output, on error.
std::optional<std::string> symlinkDestination(const std::string& atPath);
// This system has no alias files: always (none, none) with a line on standard output.
std::pair<std::optional<std::string>, std::optional<bool>> aliasDestination(const std::string& atPath);
LinkInfo resolve(const std::string& atPath);

} // namespace LinkResolver

// A place as the map services describe it.
struct MapItem {
    double latitude = 0;
    double longitude = 0;
    std::optional<std::string> name;
    std::optional<std::string> address; // none for a coordinate-only item
};

// Place search and reverse geocoding. This system has no map services: both
// operations log the failure and give the empty or coordinate-only answer.
namespace LocationSearch {
std::vector<MapItem> search(const std::string& query);
MapItem getMapItem(double latitude, double longitude);
} // namespace LocationSearch

namespace Machine {
// The machine field of the system's identification (x86_64, aarch64, arm64).
std::optional<std::string> hardwareName();
// True only when hardwareName() is exactly "arm64".
bool isAppleSilicon();
} // namespace Machine

} // namespace Core
