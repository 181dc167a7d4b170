#pragma once

#include <memory>
#include <optional>

#include "CatalogKit/Catalogs/FinderPhotoMetadata.h"

namespace CatalogKit {

// A metadata value as the catalog model reads it; a copy of its own, none without a value.
inline std::shared_ptr<const FinderPhotoMetadata> sharedMetadata(const std::optional<FinderPhotoMetadata>& metadata) {
    return metadata ? std::make_shared<const FinderPhotoMetadata>(*metadata) : nullptr;
}

} // namespace CatalogKit
