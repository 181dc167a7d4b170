#pragma once

// Brings the search cache of the analytic store back in line with the
// record databases after an ingestion was cancelled: one queued message,
// nothing scheduled after it. Never throws.

#include <memory>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogProcessing/Domain/MaintenanceMessages.h"

namespace SourceIngestion {

// The analytic store's resynchronisation: drops the cached rows of
// representations that no longer exist and refreshes the cached folders.
class SearchCacheResyncing {
public:
    virtual ~SearchCacheResyncing() = default;
    virtual void syncCache() = 0;
};

class ResyncCacheSaga final
    : public Shared::SchedulableSaga<ResyncCacheCommand, ResyncCacheSuccessEvent, ResyncCacheFailedEvent> {
public:
    explicit ResyncCacheSaga(std::shared_ptr<SearchCacheResyncing> fastRepository);
    Result execute(const ResyncCacheCommand& command) override;

private:
    std::shared_ptr<SearchCacheResyncing> fastRepository_;
};

} // namespace SourceIngestion
