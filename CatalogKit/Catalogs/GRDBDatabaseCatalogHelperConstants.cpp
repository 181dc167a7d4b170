#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition GRDBDatabaseCatalogHelperQueues::publishingQueueSpec{
    "io.tavik.GRDBMasterPublish", Platform::DispatchQueue::Attributes::serial, QueuePriority::defaultPriority,
    false};
const ReaderQueueDefinition GRDBDatabaseCatalogHelperQueues::progressQueueSpec{
    "CatalogHelper sync Queue", Platform::DispatchQueue::Attributes::serial, QueuePriority::userInitiated,
    false};

GRDBDatabaseCatalogHelperQueues::GRDBDatabaseCatalogHelperQueues()
    : publishingQueue(publishingQueueSpec.make()), progressQueue(progressQueueSpec.make()) {}

} // namespace CatalogKit
