#include "CatalogKit/Catalogs/SideCarMetadata.h"

namespace CatalogKit::SideCarMetadatas {
namespace {
const char* const names[] = {
    "Label", "Rating", "Flag", "ContactCreator", "Title", "Copyright", "Description", "UsageTerms",
    "CopyrightInfoUrl", "Headline", "JobIdentifier", "Instructions", "CreditLine", "Source", "DescriptionWriter",
    "JobTitle", "ImageCity", "ImageState", "ImageCountry", "IntelectuelGenre", "ImageLocation", "ImageCountryCode",
    "ContactCity", "ContactState", "ContactPostalCode", "ContactCountry", "ContactPhone", "ContactEmail",
    "ContactWebSite", "CaptureDateUpdatedByUser", "Favorite", "LastEditDate", "GPSCoordinate", "GPSCoordinateLong",
    "GPSCoordinateLat", "Orientation", "Keywords", "Faces", "FaceKeywords", "CreatorTool"};
constexpr int count = int(sizeof(names) / sizeof(names[0]));
} // namespace

const std::vector<SideCarMetadata>& allCases() {
    static const std::vector<SideCarMetadata> cases = [] {
        std::vector<SideCarMetadata> all;
        for (int i = 0; i < count; ++i)
            all.push_back(static_cast<SideCarMetadata>(i));
        return all;
    }();
    return cases;
}

std::string description(SideCarMetadata key) {
    return names[int(key)];
}

std::optional<SideCarMetadata> fromName(const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == names[i])
            return static_cast<SideCarMetadata>(i);
    return std::nullopt;
}

} // namespace CatalogKit::SideCarMetadatas
