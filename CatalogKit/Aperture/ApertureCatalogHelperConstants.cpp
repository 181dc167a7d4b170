#include "CatalogKit/Aperture/ApertureCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition ApertureCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.ApertureCatalogHelper", Platform::DispatchQueue::Attributes::concurrent,
    QueuePriority::unspecified, false};

ApertureCatalogHelperQueues::ApertureCatalogHelperQueues() : incSyncQueue(incSyncQueueSpec.make()) {}

} // namespace CatalogKit
