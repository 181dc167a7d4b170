#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct GooglePhotoCatalogHelperQueues {
    static const ReaderQueueDefinition syncVersionQueueSpec;

    GooglePhotoCatalogHelperQueues();

    const Platform::DispatchQueue syncVersionQueue;
};

} // namespace CatalogKit
