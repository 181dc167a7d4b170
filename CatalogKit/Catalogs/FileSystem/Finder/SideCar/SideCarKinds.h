#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"

namespace CatalogKit {

namespace SideCarTypes {
// The five kinds, in declaration order.
const std::vector<SideCarType>& allCases();
int rawValue(SideCarType type);
// Exactly 0, 1, 2, 4 and 8; nothing for any other number.
std::optional<SideCarType> fromRawValue(long long raw);
// "xmp" for both XMP kinds, "on1", "dop"; none for noneOrUnmanaged.
std::optional<std::string> fileExtension(SideCarType type);
// The kinds whose finder feature is on, in the fixed order xmp, dxo, on1, xmpNitro.
std::vector<SideCarType> enabledTypes();
// The extensions of the enabled kinds, frozen at the first read (duplicates kept).
const std::vector<std::optional<std::string>>& supportedExtensions();
void setSupportedExtensions(std::vector<std::optional<std::string>> extensions);
// The lower-cased extension is one of the supported ones.
bool isSideCarFilePath(const std::string& path);
// The kind of a sidecar file extension (any case), from the table of the
// enabled kinds built at first use: "xmp" (to the Nitro kind when that one is
// on), "on1", "dop"; none for another extension or a kind that is off.
std::optional<SideCarType> byExtension(const std::string& extension);
std::optional<SideCarType> ofPath(const std::filesystem::path& path);
// The kinds a folder reader parses: the last sidecar filter, narrowed to the enabled kinds.
std::set<SideCarType> typesToParse(const std::vector<CatalogHelperConfigurationOption>& options);
// Some sidecar filter carries a non-empty list.
bool hasSideCarFiltering(const std::vector<CatalogHelperConfigurationOption>& options);
} // namespace SideCarTypes

// The index key of a sidecar: its path without extension, a "_jpg"/"_dng"/"_heic"/"_jpeg"
// suffix and a media extension left over (IMG_1.CR2.xmp and IMG_1_jpg.xmp give IMG_1).
std::string sideCarIndexKey(const std::filesystem::path& sideCarUrl);

// Sidecar files grouped under the media path they belong to, in the order added.
class SideCarIndex {
public:
    void appendSideCar(const std::filesystem::path& sideCarUrl);
    // The sidecars of a media file: its path with one extension removed.
    std::optional<std::vector<std::filesystem::path>> sideCars(const std::filesystem::path& mediaUrl) const;
    std::size_t size() const { return byMediaPath_.size(); }

private:
    std::map<std::string, std::vector<std::filesystem::path>> byMediaPath_;
};

} // namespace CatalogKit
