/*
 * Announces the gathered uuids as one event, which carries its own copy of the buffer.
 */
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailEventBuffer.h"

#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

namespace SourceIngestion {

ThumbnailEventBuffer::ThumbnailEventBuffer(std::shared_ptr<Shared::EventPublisherDelegate> eventPublisherDelegate)
    : eventPublisherDelegate_(std::move(eventPublisherDelegate)) {}

void ThumbnailEventBuffer::flush() {
    BatchOfVideoContentExtracted batch;
    batch.representationUuidComputed = representationsUuidBuffer;
    if (eventPublisherDelegate_)
        eventPublisherDelegate_->publish(batch);
    // Reached only when publishing did not throw, and also without a delegate, when nothing is
    // announced.
    representationsUuidBuffer.clear();
}

} // namespace SourceIngestion
