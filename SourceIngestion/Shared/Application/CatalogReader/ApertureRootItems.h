#pragma once

// The top-level album and project that an Aperture library shows in the
// structure bar; the library itself has neither.

#include <memory>

#include "CatalogKit/Catalogs/CatalogEntities.h"

namespace SourceIngestion {

CatalogKit::AlbumDefinitionPtr apertureRootAlbum();
CatalogKit::ProjectDefinitionPtr apertureRootProject();

// The module's English texts.
const std::map<std::string, std::string>& sourceIngestionEnglishStrings();

} // namespace SourceIngestion
