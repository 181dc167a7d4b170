#pragma once

#include <optional>
#include <string>

#include "CatalogKit/Catalogs/FinderPhotoMetadata.h"

namespace CatalogKit {

class MetaContainer;
struct SideCarVersion;

// How a folder catalog makes and combines its metadata values.
namespace FinderPhotoMetadatas {
// From the file's own metadata container.
FinderPhotoMetadata fromMetaContainer(MetaContainer container);
// From one version a sidecar records.
FinderPhotoMetadata fromSideCarVersion(const SideCarVersion& version);
// Lays a value read from a sidecar over one read from the file.
void merge(FinderPhotoMetadata& file, const FinderPhotoMetadata& sideCar);
// The sidecar value's capture date names the moment the file's EXIF holds.
bool isSameCaptureMoment(const FinderPhotoMetadata& sideCar, const std::optional<EXIF>& fileExif);
} // namespace FinderPhotoMetadatas

// "+3" and "-1" read; "3.0", " 3" and "" do not.
std::optional<int> wholeNumber(const std::optional<std::string>& text);

} // namespace CatalogKit
