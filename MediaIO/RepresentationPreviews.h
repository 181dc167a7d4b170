#pragma once

// A representation's own preview files as the catalog kit's preview values,
// keyed by quality, and the filters over a master's representations that the
// thumbnail fast paths use. Nothing here throws: a missing or unreadable file
// only leaves its preview out.

#include <map>
#include <optional>
#include <vector>

#include "CatalogKit/Catalogs/VersionPreviews.h"

namespace Persistence {
struct MasterDetails;
struct Representation;
} // namespace Persistence

namespace MediaIO::RepresentationPreviews {

// Every preview whose file exists, under the quality of its path; a pyramid
// file gives its last embedded JPEG under `embedded`, the value's own quality
// derived from its size.
std::map<CatalogKit::PreviewQuality, CatalogKit::VersionPreview>
availablePreviews(const Persistence::Representation& representation);
std::optional<CatalogKit::VersionPreview> fullSizePreview(const Persistence::Representation& representation);
bool hasExistingPreviewFile(const Persistence::Representation& representation);

// By the previews' own qualities; fullSize asks for the full-size preview.
std::optional<CatalogKit::VersionPreview> largestPreview(const Persistence::Representation& representation,
                                                         CatalogKit::PreviewQuality atLeast);
std::optional<CatalogKit::VersionPreview> smallestPreview(const Persistence::Representation& representation,
                                                          CatalogKit::PreviewQuality atLeast);

bool isUnadjusted(const Persistence::Representation& representation);
bool hasNoGeometryAdjustment(const Persistence::Representation& representation);
// At least one preview path is set, whether or not its file exists.
bool hasPreviewPath(const Persistence::Representation& representation);

std::vector<Persistence::Representation> unadjustedRepresentations(const Persistence::MasterDetails& details);
std::vector<Persistence::Representation> representationsWithoutGeometryAdjustment(const Persistence::MasterDetails& details);
std::vector<Persistence::Representation> representationsWithPreviewPath(const Persistence::MasterDetails& details);

} // namespace MediaIO::RepresentationPreviews
