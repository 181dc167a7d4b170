#include "CatalogKit/Conversion/ConversionCoordinatorConstants.h"

namespace CatalogKit {

const ReaderQueueSpec ConversionCoordinatorQueues::queueSpec{"io.tavik.ConversionCoordinator.DataMutex",
                                                             Platform::DispatchQueue::Attributes::serial,
                                                             QueuePriority::unspecified, true};

ConversionCoordinatorQueues::ConversionCoordinatorQueues() : queue(queueSpec.make()) {}

} // namespace CatalogKit
