#pragma once

// Writes announced into other applications' catalogs in earlier runs are
// drained once per run before incremental-change checks may start. The gate
// decides whether that drain is still needed, has it scheduled at most
// once, and hands out the message every check waits for. A drain whose
// scheduling fails opens the gate rather than holding every check back.
// Safe from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SourceIngestion/CatalogSync/Domain/ExternalWriteAnnouncer.h"

namespace SourceIngestion {

class ExternalWriteDrainGate {
public:
    // Schedules the drain command under the given message uuid; may throw.
    using Schedule = std::function<void(const std::string& messageUuid)>;

    explicit ExternalWriteDrainGate(const std::shared_ptr<ExternalWriteAnnouncer>& announcer);

    // The drain message a check must wait for, scheduling it on first need;
    // none when there is nothing to wait for.
    std::optional<std::string> drainMessageUuid(const Schedule& scheduling);
    void markDrained();

    bool announcesWrites() const { return announcesWrites_; }
    bool isDrained() const;

private:
    const bool announcesWrites_;
    mutable std::mutex mutex_;
    std::optional<std::string> drainMessageUuid_;
    bool isDrained_ = false;
};

} // namespace SourceIngestion
