#include "CatalogKit/Luminar/LuminarCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition LuminarCatalogHelperQueues::progressQueueSpec{
    "Luminar.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background, false};
const ReaderQueueDefinition LuminarCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.LuminarCatalogHelper", Platform::DispatchQueue::Attributes::concurrent,
    QueuePriority::unspecified, false};

LuminarCatalogHelperQueues::LuminarCatalogHelperQueues()
    : progressQueue(progressQueueSpec.make()), incSyncQueue(incSyncQueueSpec.make()) {}

const ReaderQueueDefinition LuminarCatalogCachedPreviewsHelperQueues::queueSpec{
    "luminar.previews.mutex", Platform::DispatchQueue::Attributes::serial, QueuePriority::unspecified, false};

LuminarCatalogCachedPreviewsHelperQueues::LuminarCatalogCachedPreviewsHelperQueues()
    : queue(queueSpec.make()) {}

} // namespace CatalogKit
