#pragma once

#include "CatalogKit/Utils/CatalogRecordBase.h"

namespace CatalogKit {

// What the metadata factory reads of the Luminar reader's records.
class LuminarMasterDefinition : public CatalogRecordBase<MasterDefinition> {
public:
    std::optional<Core::ImageProperties> _masterIOProperties;
};

class LuminarVersionDefinition : public CatalogVersionRecordBase<VersionDefinition> {
public:
    std::optional<EXIFOrientation> orientation;
};

} // namespace CatalogKit
