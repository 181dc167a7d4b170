#pragma once

#include "CatalogKit/Utils/CatalogRecordBase.h"

namespace CatalogKit {

// What the metadata factory reads of the Capture One reader's records.
class CaptureOneMasterDefinition : public CatalogRecordBase<MasterDefinition> {
public:
    std::optional<Core::ImageProperties> _masterIOProperties;
};

class CaptureOneVideoVersionDefinition : public CatalogVersionRecordBase<VideoVersionDefinition> {};

class CaptureOneVersionDefinition : public CatalogVersionRecordBase<VersionDefinition> {};

} // namespace CatalogKit
