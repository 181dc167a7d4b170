#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct ConversionCoordinatorQueues {
    static const ReaderQueueDefinition queueSpec;

    ConversionCoordinatorQueues();

    Platform::DispatchQueue queue;
};

} // namespace CatalogKit
