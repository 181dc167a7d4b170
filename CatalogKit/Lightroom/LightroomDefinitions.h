#pragma once

#include "CatalogKit/Utils/CatalogRecordBase.h"

namespace CatalogKit {

// What the metadata factory reads of the Lightroom Classic reader's records.
class LightroomMasterDefinition : public CatalogRecordBase<MasterDefinition> {};

class LightroomVideoVersionDefinition : public CatalogVersionRecordBase<VideoVersionDefinition> {};

} // namespace CatalogKit
