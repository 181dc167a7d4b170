#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Core/ImageIO/ImageProperties.h"

namespace CatalogKit {

// The fields every reader's item record starts with: its identity, the path
// of its master file and its application's metadata. A reader's record
// derives from the entity protocol it answers through this.
template <typename Entity>
class CatalogRecordBase : public Entity {
public:
    std::string _uuid;
    std::optional<std::string> _masterPath;
    std::shared_ptr<const PhotoMetadata> _metadata;

    std::string uuid() const override { return _uuid; }
    std::optional<std::string> masterPath() const override { return _masterPath; }
    std::shared_ptr<const PhotoMetadata> metadata() const override { return _metadata; }
};

// A version record also names its master.
template <typename Entity>
class CatalogVersionRecordBase : public CatalogRecordBase<Entity> {
public:
    std::string _masterUuid;
    std::string masterUuid() const override { return _masterUuid; }
};

} // namespace CatalogKit
