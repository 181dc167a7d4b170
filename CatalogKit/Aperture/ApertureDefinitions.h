#pragma once

#include "CatalogKit/Utils/CatalogRecordBase.h"

namespace CatalogKit {

// What the metadata factory reads of the Aperture reader's records.
class ApertureMasterDefinition : public CatalogRecordBase<MasterDefinition> {
public:
    std::optional<Core::ImageProperties> _masterIOProperties;
};

class AperturePhotoVersionDefinition : public CatalogVersionRecordBase<VersionDefinition> {
public:
    std::optional<Core::ImageProperties> masterIOProperties;
};

} // namespace CatalogKit
