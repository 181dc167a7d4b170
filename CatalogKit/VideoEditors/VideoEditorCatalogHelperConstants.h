#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct PremiereProCatalogHelperQueues {
    static const ReaderQueueDefinition syncVersionQueueSpec;

    PremiereProCatalogHelperQueues();

    Platform::DispatchQueue syncVersionQueue;
};

// The queues of the reader, made when it is made.
struct FinalCutProCatalogHelperQueues {
    static const ReaderQueueDefinition syncVersionQueueSpec;

    FinalCutProCatalogHelperQueues();

    Platform::DispatchQueue syncVersionQueue;
};

} // namespace CatalogKit
