#pragma once

// The application-neutral metadata of one representation rebuilt from the
// stored rows and the user's own values. Pure value conversions: no database,
// no files, no failure; any thread.

#include <optional>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/MetaContainer.h"

namespace Persistence {
struct Annotation;
struct EXIFDetails;
struct IPTCDetails;
struct MetadataDetails;
} // namespace Persistence

namespace MediaIO::StoredMetadata {

// The annotation's values win over the metadata row's, a present one whatever
// it is; the chosen creator, usage terms, title and description are copied
// into the IPTC model when there is one.
CatalogKit::MetaContainer metaContainer(const std::optional<Persistence::MetadataDetails>& metadataDetails,
                                        const std::optional<Persistence::Annotation>& annotation);
CatalogKit::EXIF exifModel(const Persistence::EXIFDetails& exifDetails);
CatalogKit::IPTC iptcModel(const Persistence::IPTCDetails& iptcDetails);

} // namespace MediaIO::StoredMetadata
