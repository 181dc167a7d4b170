#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct FinderCatalogHelperQueues {
    static const ReaderQueueDefinition syncVersionQueueSpec;
    static const ReaderQueueDefinition syncKeywordQueueSpec;

    FinderCatalogHelperQueues();

    Platform::DispatchQueue syncVersionQueue;
    Platform::DispatchQueue syncKeywordQueue;
};

} // namespace CatalogKit
