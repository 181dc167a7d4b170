#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Date.h"
#include "Shared/DDD/Event.h"

namespace Shared {

// What the middleware needs of the file-event archive: one row per call
// (absoluteFilePath, entityUuid, eventTimestamp, eventName); throws the
// database's error. The archive service of the process archive adopts it.
class FileEventArchiver {
public:
    virtual ~FileEventArchiver() = default;
    virtual void archive(const std::string& absoluteFilePath, const std::string& entityUuid,
                         Platform::Date eventTimestamp, const std::string& eventName) = 0;
};

// Writes one archive row per file event, off the publishing path: each
// event is archived by its own work item, which holds the service weakly.
// Never fails towards the bus; failures are logged.
class FileEventArchiveMiddleware final : public EventBusMiddleware {
public:
    // `queue` runs the archiving (the global queue unless given).
    explicit FileEventArchiveMiddleware(std::shared_ptr<FileEventArchiver> service,
                                        std::optional<Platform::DispatchQueue> queue = std::nullopt);

    void process(const EventPtr& event) override;

    const std::shared_ptr<FileEventArchiver> service;

private:
    static void archive(const std::shared_ptr<FileEventArchiver>& service, const EventPtr& event);
    Platform::DispatchQueue queue_;
};

} // namespace Shared
