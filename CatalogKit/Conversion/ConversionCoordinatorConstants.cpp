#include "CatalogKit/Conversion/ConversionCoordinatorConstants.h"

namespace CatalogKit {

const ReaderQueueDefinition ConversionCoordinatorQueues::queueSpec{"io.tavik.ConversionCoordinator.DataMutex",
                                                             Platform::DispatchQueue::Attributes::serial,
                                                             QueuePriority::unspecified, true};

ConversionCoordinatorQueues::ConversionCoordinatorQueues() : queue(queueSpec.make()) {}

} // namespace CatalogKit
