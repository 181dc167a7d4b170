#pragma once

// What the sync handlers and sagas do on one source and its catalog reader
// outside the queue: the catalog's change since a reference point, the
// versions a sync deletes, the source's name and place, and the record of the
// application's own writes as an ingestion. Stateless; runs in the caller's
// thread.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogIncrementalReport.h"
#include "SourceIngestion/CatalogSync/Domain/SyncAggregates.h"

namespace Platform {
class Logger;
}
namespace Shared {
class EventPublisherDelegate;
}

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderFactory;
class DirectSourceCacheService;
class SourceSyncRepository;

class SourceSyncService {
public:
    // Case names as their texts; no localised descriptions.
    class Errors : public Platform::QuilloError {
    public:
        static Errors sourceHasBeenMoved(const std::string& url, const std::string& toUrl) {
            return Errors("sourceHasBeenMoved(fromSource: " + url + ", toUrl: " + toUrl + ")");
        }
        static Errors catalogIsNotSynchronizable(const std::string& at) {
            return Errors("catalogIsNotSynchronizable(at: " + at + ")");
        }
        static Errors noIncrementalSupport() { return Errors("noIncrementalSupport"); }
        static Errors emptyCatalogChange() { return Errors("emptyCatalogChange"); }
        static Errors noNodeDatabaseId() { return Errors("noNodeDatabaseId"); }

    private:
        explicit Errors(const std::string& text) : QuilloError(text) {}
    };

    SourceSyncService(std::shared_ptr<SourceSyncRepository> repository,
                      std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
                      std::shared_ptr<Platform::Logger> logger,
                      std::shared_ptr<DirectSourceCacheService> directCacheService = nullptr);

    // Throws sourceHasBeenMoved when the stored URL no longer names the
    // folder it names after symbolic links are resolved.
    Persistence::Source checkLocation(const Persistence::Source& source) const;
    // Takes the catalog's name into the source row; cloud sources unchanged.
    Persistence::Source refreshName(const Persistence::Source& source, CatalogReader& reader) const;
    // The change since the aggregate's reference point, every set computed.
    std::shared_ptr<CatalogKit::CatalogIncrementalChange>
    getCatalogChange(const CatalogSyncAggregate& aggregate) const;
    // The catalog's deleted versions when it reports any, else the stored
    // versions of its modified masters not kept; never throws.
    std::optional<std::set<std::string>>
    getDeletedRepresentationsExternalIds(const std::string& sourceUuid,
                                         CatalogKit::CatalogIncrementalChange& change,
                                         const std::set<std::string>& keeping) const;
    // Diagnostic report of a folder source; throws noIncrementalSupport for others.
    SourceIncrementalReport generateFinderIncrementalReport(const Persistence::Source& source,
                                                            CatalogReader& reader) const;
    // Stores again the given folders (folder catalogs) or albums (others) as
    // the catalog now defines them, one after the other; each outcome is one
    // event through `publisher`. Never throws.
    void syncModifiedNodes(CatalogReader& reader, const std::set<std::string>& nodesUuids,
                           const std::string& sourceUuid,
                           const std::shared_ptr<Shared::EventPublisherDelegate>& publisher) const;

    // Moves the last ingestion and the integrity snapshot of a folder source
    // to now; failures are logged, never thrown.
    void accountForOwnWrites(const Persistence::Source& source) const;

private:
    std::shared_ptr<SourceSyncRepository> repository_;
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory_;
    std::shared_ptr<Platform::Logger> logger_;
    std::shared_ptr<DirectSourceCacheService> directCacheService_;
};

} // namespace SourceIngestion
