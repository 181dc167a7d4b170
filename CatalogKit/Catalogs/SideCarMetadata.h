#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CatalogKit {

// The keys of the annotation write-back, in their order.
enum class SideCarMetadata {
    Label, Rating, Flag, ContactCreator, Title, Copyright, Description, UsageTerms, CopyrightInfoUrl, Headline,
    JobIdentifier, Instructions, CreditLine, Source, DescriptionWriter, JobTitle, ImageCity, ImageState,
    ImageCountry, IntelectuelGenre, ImageLocation, ImageCountryCode, ContactCity, ContactState, ContactPostalCode,
    ContactCountry, ContactPhone, ContactEmail, ContactWebSite, CaptureDateUpdatedByUser, Favorite, LastEditDate,
    GPSCoordinate, GPSCoordinateLong, GPSCoordinateLat, Orientation, Keywords, Faces, FaceKeywords, CreatorTool
};

namespace SideCarMetadatas {
const std::vector<SideCarMetadata>& allCases();
// The case name.
std::string description(SideCarMetadata key);
std::optional<SideCarMetadata> fromName(const std::string& name);
} // namespace SideCarMetadatas

} // namespace CatalogKit
