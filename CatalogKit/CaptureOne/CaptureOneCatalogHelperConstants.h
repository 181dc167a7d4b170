#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct CaptureOneCatalogHelperQueues {
    static const ReaderQueueSpec incSyncQueueSpec;
    static const ReaderQueueSpec videoMapSyncQueueSpec;
    static const ReaderQueueSpec progressQueueSpec;

    CaptureOneCatalogHelperQueues();

    const Platform::DispatchQueue incSyncQueue;
    const Platform::DispatchQueue videoMapSyncQueue;
    const Platform::DispatchQueue progressQueue;
};

} // namespace CatalogKit
