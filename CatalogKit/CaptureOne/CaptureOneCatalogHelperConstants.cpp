#include "CatalogKit/CaptureOne/CaptureOneCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition CaptureOneCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.CaptureOneCatalogHelper", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::userInitiated, false};
const ReaderQueueDefinition CaptureOneCatalogHelperQueues::videoMapSyncQueueSpec{
    "io.tavik.Sync.CaptureOneCatalogHelper", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::userInitiated, false};
const ReaderQueueDefinition CaptureOneCatalogHelperQueues::progressQueueSpec{
    "PhaseOneCaptureOne.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background,
    false};

CaptureOneCatalogHelperQueues::CaptureOneCatalogHelperQueues()
    : incSyncQueue(incSyncQueueSpec.make()), videoMapSyncQueue(videoMapSyncQueueSpec.make()),
      progressQueue(progressQueueSpec.make()) {}

} // namespace CatalogKit
