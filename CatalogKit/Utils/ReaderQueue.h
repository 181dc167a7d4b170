#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

namespace CatalogKit {

// The scheduling class a reader asks for its queue. The dispatch queues here
// have a single class, so it is recorded with the queue and not acted on.
enum class QueuePriority { unspecified, defaultPriority, userInitiated, background };

// How a reader or writer makes one of its queues.
struct ReaderQueueDefinition {
    const char* label;
    Platform::DispatchQueue::Attributes kind;
    QueuePriority priority;
    // The owner may later point the field at another queue.
    bool replaceable;

    Platform::DispatchQueue make() const { return Platform::DispatchQueue(label, kind); }
};

} // namespace CatalogKit
