#pragma once

// Carries an emptied trash into every source catalog holding some of its
// versions, several sources at once: per source it waits until no other work
// holds the catalog open, opens it, has the catalog deletion handler delete
// the versions there, completes the deletion on the application's side and
// releases the reader. One outcome for the whole command; a failed source
// never stops the others, and its versions keep their trash state and rows.
// Never throws.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionMessages.h"
#include "SourceIngestion/CatalogDeletion/CommandHandler/CatalogDeletionCommandHandler.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogDeletionRepository;
class CatalogReader;
class CatalogReaderCache;

struct CatalogDeletionSagaDependencies {
    std::shared_ptr<CatalogReaderCache> catalogReaderCache;
    // The source's reader, cached for its catalog and loaded for at least
    // those masters; may throw.
    std::function<std::shared_ptr<CatalogReader>(const Persistence::Source& source,
                                                 const std::vector<std::string>& mastersExternalIds)>
        obtainReader;
    // Runs a fresh catalog deletion handler.
    std::function<CatalogDeletionCommandHandler::Result(const PropagateCatalogDeletionCommand& command)> propagate;
    std::shared_ptr<CatalogDeletionRepository> catalogDeletionRepository;
    // Opens a file in its application; optional.
    std::function<void(const std::string& url)> openURL;
    // Optional: the thread's sleep.
    std::function<void(std::chrono::nanoseconds)> sleep;
    std::shared_ptr<Platform::Logger> logger;
};

class CatalogDeletionSaga final
    : public Shared::SchedulableSaga<ApplyVersionsDeletionCommand, CatalogVersionsDeletedSuccessEvent,
                                     CatalogVersionsDeletedFailedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    static constexpr std::chrono::seconds kBusyPollInterval{5};
    static constexpr int kBusyChecks = 60;

    struct SourceOutcome {
        std::optional<std::string> sourceUuid;
        std::vector<std::string> mastersUuids;
        std::string sourceName;
        std::int64_t failedVersionsCount = 0;
    };

    explicit CatalogDeletionSaga(CatalogDeletionSagaDependencies dependencies);

    Result execute(const ApplyVersionsDeletionCommand& command) override;

    // Returns once no reader is held for the source's catalog; throws
    // sourceIsBusy after the last check.
    void waitUntilSourceIsFree(const Persistence::Source& source);
    // The number of the source's versions that were not deleted.
    std::int64_t completeDeletion(const SourceDeletionAggregate& sourceToProcess, bool deleteMasterFile,
                                  std::int64_t propagationFailures);

private:
    SourceOutcome process(const SourceDeletionAggregate& aggregate);

    CatalogDeletionSagaDependencies d_;
};

} // namespace SourceIngestion
