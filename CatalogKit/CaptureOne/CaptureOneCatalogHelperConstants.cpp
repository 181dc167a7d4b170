#include "CatalogKit/CaptureOne/CaptureOneCatalogHelperConstants.h"

namespace CatalogKit {

const ReaderQueueSpec CaptureOneCatalogHelperQueues::incSyncQueueSpec{
    "io.tavik.Sync.CaptureOneCatalogHelper", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::userInitiated, false};
const ReaderQueueSpec CaptureOneCatalogHelperQueues::videoMapSyncQueueSpec{
    "io.tavik.Sync.CaptureOneCatalogHelper", Platform::DispatchQueue::Attributes::serial,
    QueuePriority::userInitiated, false};
const ReaderQueueSpec CaptureOneCatalogHelperQueues::progressQueueSpec{
    "PhaseOneCaptureOne.Progress", Platform::DispatchQueue::Attributes::serial, QueuePriority::background,
    false};

CaptureOneCatalogHelperQueues::CaptureOneCatalogHelperQueues()
    : incSyncQueue(incSyncQueueSpec.make()), videoMapSyncQueue(videoMapSyncQueueSpec.make()),
      progressQueue(progressQueueSpec.make()) {}

} // namespace CatalogKit
