#pragma once

#include "CatalogKit/Utils/ReaderQueue.h"

namespace CatalogKit {

// The queues of the reader, made when it is made.
struct GRDBDatabaseCatalogHelperQueues {
    static const ReaderQueueDefinition publishingQueueSpec;
    static const ReaderQueueDefinition progressQueueSpec;

    GRDBDatabaseCatalogHelperQueues();

    const Platform::DispatchQueue publishingQueue;
    const Platform::DispatchQueue progressQueue;
};

struct GRDBDatabaseCatalogHelperConstants {
    // The reader's lock key until it sets its own.
    static constexpr const char* initialLockKey = "Tavik Database Reader";
};

} // namespace CatalogKit
