#pragma once

// Collects the representations whose video content was extracted and
// announces them in batches. Owned and used by one run at a time; no lock.

#include <memory>
#include <string>
#include <vector>

namespace Shared {
class EventPublisherDelegate;
}

namespace SourceIngestion {

class ThumbnailEventBuffer {
public:
    explicit ThumbnailEventBuffer(std::shared_ptr<Shared::EventPublisherDelegate> eventPublisherDelegate);

    // Appended to by the owner.
    std::vector<std::string> representationsUuidBuffer;

    // Publishes one batch of the buffer (also when empty) and empties it;
    // when publishing throws, rethrows and keeps the buffer for a later flush.
    void flush();

private:
    std::shared_ptr<Shared::EventPublisherDelegate> eventPublisherDelegate_;
};

} // namespace SourceIngestion
