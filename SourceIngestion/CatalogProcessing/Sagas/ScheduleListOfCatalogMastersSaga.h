#pragma once

// Lists the masters of a source's open catalog and queues one
// ProcessCatalogMasterCommand per master, in batches of 30 and then 400,
// each batch closed by an EndOfBatchCatalogMasterCommand that waits for the
// batch's group and joins the ingestion's group. Runs in its caller's task
// (never queued); one instance per execution. Never throws: every failure is
// the failure event.
//
// The window: at most as many masters are taken from the catalog's stream
// as the performance mode has concurrent workers, re-read after every
// finished master, so a change of mode shows at the next one.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogSchedulingEvents.h"

namespace Platform {
class Logger;
}
namespace Core {
class TimeTracker;
}
namespace CatalogKit {
class MasterMediaDefinition;
}
namespace Shared {
class CommandScheduler;
class PerformanceModeManager;
class ScanCoordinator;
} // namespace Shared

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderCache;
class SourceIngestionModuleConfig;
class SourceProcessingCache;
class SourceService;

struct ScheduleListOfCatalogMastersSagaDependencies {
    std::shared_ptr<Platform::Logger> logger;
    std::shared_ptr<const SourceIngestionModuleConfig> config;
    std::shared_ptr<SourceService> sourceService;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache;
    // Optional: without one no scan mode is entered.
    std::shared_ptr<Shared::ScanCoordinator> scanCoordinator;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler;
    std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
    // Optional: without one the window holds one master.
    std::shared_ptr<Shared::PerformanceModeManager> performanceModeManager;
};

class ScheduleListOfCatalogMastersSaga final
    : public Shared::Saga<ScheduleListOfCatalogMastersCommand, CatalogListOfMasterScheduledSucceededEvent,
                          CatalogListOfMasterScheduledFailedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    explicit ScheduleListOfCatalogMastersSaga(ScheduleListOfCatalogMastersSagaDependencies dependencies);

    Result execute(const ScheduleListOfCatalogMastersCommand& command) override;

    // Whether the small-image filter lets the master through.
    bool isFSMasterBigEnough(const CatalogKit::MasterMediaDefinition& master,
                             const Persistence::Source& forParentSource) const;

    // Masters accepted so far by this instance.
    std::int64_t mastersCount() const { return mastersCount_; }
    // Masters of the catalog this instance did not queue: those the reader
    // could not read, and the catalog ids of those the small-image filter
    // left out. Whoever deletes what a listing did not report keeps them.
    std::int64_t unreadMastersCount() const { return unreadMastersCount_; }
    const std::vector<std::string>& filteredCatalogMasterIds() const { return filteredCatalogMasterIds_; }

    // Expected counts from here on open a scan.
    static constexpr std::int64_t kScanThreshold = 100;

private:
    std::vector<ProcessCatalogMasterCommand>
    parseAndScheduleProcessCatalogMasters(CatalogReader& reader, const Persistence::Source& source,
                                          bool shouldUpdateOnlyChangedMasters,
                                          const std::optional<std::vector<std::string>>& onlyForMastersExternalIds,
                                          bool isPartialProcessing, const std::string& ingestionUuid,
                                          const std::string& catalogUrl, const std::string& sessionUuid,
                                          const MetadataOnlyMasters& metadataOnly, Core::TimeTracker& tracker);
    int workerCount() const;
    void logDebug(const std::string& text) const;

    ScheduleListOfCatalogMastersSagaDependencies d_;
    std::int64_t mastersCount_ = 0;
    std::int64_t unreadMastersCount_ = 0;
    std::vector<std::string> filteredCatalogMasterIds_;
    bool isPartialProcessing_ = false;
};

} // namespace SourceIngestion
