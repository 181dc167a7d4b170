/*
 * A mutex guards a state that only moves forward: no drain yet, one message uuid shared by the
 * callers, then drained for good.
 */
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"

#include "Platform/Foundation/UUID.h"

namespace SourceIngestion {

// A null announcer and the NoExternalWriteAnnouncer both count as announcing nothing; such a gate
// hands out no message and schedules no drain.
ExternalWriteDrainGate::ExternalWriteDrainGate(const std::shared_ptr<ExternalWriteAnnouncer>& announcer)
    : announcesWrites_(announcer && !dynamic_cast<NoExternalWriteAnnouncer*>(announcer.get())) {}

std::optional<std::string> ExternalWriteDrainGate::drainMessageUuid(const Schedule& scheduling) {
    std::string uuid;
    {
        std::lock_guard lock(mutex_);
        if (!announcesWrites_ || isDrained_)
            return std::nullopt;
        if (drainMessageUuid_)
            return drainMessageUuid_;
        // Stored before scheduling, so a concurrent caller waits on this one.
        uuid = Platform::UUID().uuidString();
        drainMessageUuid_ = uuid;
    }
    // Runs with the mutex released: it is not recursive, so a callback that drained at once and
    // called markDrained would otherwise deadlock.
    try {
        scheduling(uuid);
        return uuid;
    } catch (...) {
        std::lock_guard lock(mutex_);
        isDrained_ = true;
        drainMessageUuid_.reset();
        return std::nullopt;
    }
}

void ExternalWriteDrainGate::markDrained() {
    std::lock_guard lock(mutex_);
    isDrained_ = true;
    drainMessageUuid_.reset();
}

bool ExternalWriteDrainGate::isDrained() const {
    std::lock_guard lock(mutex_);
    return isDrained_;
}

} // namespace SourceIngestion
