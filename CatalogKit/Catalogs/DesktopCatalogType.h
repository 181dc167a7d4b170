#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/Catalogs/DecodingError.h"
#include "CatalogKit/Catalogs/FSType.h"

namespace CatalogKit {

// The catalog kinds that live on the user's disks, as a closed enumeration.
enum class DesktopCatalogType {
    Unknown,
    Aperture,
    Lightroom,
    ApplePhotos, // the legacy Apple Photos kind
    NewApplePhotos,
    DXO,
    ACDSee,
    Luminar2018,
    CaptureOne,
    CaptureOneSession,
    Luminar3,
    Luminar4,
    LuminarAI,
    LuminarNeo,
    MigratedAperture,
    FileSystem,
    GooglePhotos,
    iViewMedia,
    MediaPro,
    AdobePremierePro,
    iMovieLibrary,
    FinalCutProLibrary,
};

namespace DesktopCatalogTypes {
const std::vector<DesktopCatalogType>& allCases();
// The kind of the case, read from the constants each time.
CatalogType rawValue(DesktopCatalogType type);
// The case whose kind has the same raw value; none for the cloud kinds,
// DaVinci Resolve and unknown raw values.
std::optional<DesktopCatalogType> fromRawValue(const CatalogType& type);
// The coding key of the case: its name.
std::string codingKey(DesktopCatalogType type);
// The case of a coding key, compared exactly.
std::optional<DesktopCatalogType> fromCodingKey(const std::string& key);
} // namespace DesktopCatalogTypes

// An object with one member named after the case, holding an empty object.
// Decoding counts only members that are case names; not exactly one throws
// DecodingError, a member that is not an object the JSON library's error.
void to_json(nlohmann::json& j, const DesktopCatalogType& type);
void from_json(const nlohmann::json& j, DesktopCatalogType& type);

namespace FSTypes {
const std::vector<FSType>& allCases();
CatalogType catalogType(FSType type);
} // namespace FSTypes

} // namespace CatalogKit

template <> struct std::hash<CatalogKit::DesktopCatalogType> {
    std::size_t operator()(CatalogKit::DesktopCatalogType type) const noexcept {
        return std::hash<std::int64_t>()(CatalogKit::DesktopCatalogTypes::rawValue(type).rawValue);
    }
};
