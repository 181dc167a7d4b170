#include "CatalogKit/GooglePhotos/GooglePhotoCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition GooglePhotoCatalogHelperQueues::syncVersionQueueSpec{
    "io.tavik.CatalogKit.GooglePhoto.versionsync", Platform::DispatchQueue::Attributes::concurrent,
    QueuePriority::unspecified, false};

GooglePhotoCatalogHelperQueues::GooglePhotoCatalogHelperQueues()
    : syncVersionQueue(syncVersionQueueSpec.make()) {}

} // namespace CatalogKit
