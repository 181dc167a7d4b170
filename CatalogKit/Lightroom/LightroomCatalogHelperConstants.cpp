#include "CatalogKit/Lightroom/LightroomCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition LightroomCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.LightroomCatalogHelper", Platform::DispatchQueue::Attributes::concurrent,
    QueuePriority::unspecified, false};
const ReaderQueueDefinition LightroomCatalogHelperQueues::kvmMapSyncQueueSpec{
    "io.tavik.KvmMap.LightroomCatalogHelper", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::unspecified, false};
const ReaderQueueDefinition LightroomCatalogHelperQueues::videoMapSyncQueueSpec{
    "io.tavik.VideoMap.LightroomCatalogHelper", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::unspecified, false};

LightroomCatalogHelperQueues::LightroomCatalogHelperQueues()
    : incSyncQueue(incSyncQueueSpec.make()), kvmMapSyncQueue(kvmMapSyncQueueSpec.make()),
      videoMapSyncQueue(videoMapSyncQueueSpec.make()) {}

const std::set<ImageType>& LightroomCatalogCreatorConstants::EXCLUDED_IMAGE_TYPES() {
    static const std::set<ImageType> types{ImageType::PDF};
    return types;
}

} // namespace CatalogKit
