#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct CaptureOneCatalogHelperQueues {
    static const ReaderQueueDefinition incSyncQueueSpec;
    static const ReaderQueueDefinition videoMapSyncQueueSpec;
    static const ReaderQueueDefinition progressQueueSpec;

    CaptureOneCatalogHelperQueues();

    const Platform::DispatchQueue incSyncQueue;
    const Platform::DispatchQueue videoMapSyncQueue;
    const Platform::DispatchQueue progressQueue;
};

} // namespace CatalogKit
