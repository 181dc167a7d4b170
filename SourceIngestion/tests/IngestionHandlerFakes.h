#pragma once

// Stand-ins of the services around the ingestion handlers, for their tests.

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"

namespace SourceIngestionTests {

using namespace SourceIngestion;

// Builds the aggregate of a folder source at /photos/trip on two volumes.
class FolderSourceService final : public SourceService {
public:
    SourceAggregate createSourceAggregate(CatalogReader&, const Persistence::Source& source) override {
        if (failBuilding)
            throw std::runtime_error("no volume");
        return SourceAggregate(source, Persistence::Volume::make("/", "Root", "ROOT"),
                               {Persistence::Volume::make("/photos", "Photos", "PHOTOS")},
                               {SourceFileSystemFolderAggregate(source.id, std::nullopt, "/photos/trip", "NODE",
                                                                std::nullopt)});
    }
    SourceStructuresAggregate createStructuresAggregate(const Persistence::Source& source, CatalogReader&) override {
        ++structureBuilds;
        return SourceStructuresAggregate(nodes, faces, {}, source.internalUuid());
    }
    bool grantAccessToCatalogFolder(const Persistence::Source&) override { return true; }
    bool grantAccessToMasterVolumes(const SourceAggregate&) override { return true; }
    Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader*, const Persistence::Source& source,
                                                         Persistence::SourceIngestionStatus status) override {
        return Persistence::SourceIngestionEvent(source.id, stamp, status, std::nullopt);
    }
    void emitIngestionEvent(SourceAggregate& aggregate, Persistence::SourceIngestionStatus status,
                            CatalogReader* reader) override {
        ++ingestionEvents;
        aggregate.applyIngestionEvent(makeIngestionEvent(reader, aggregate.source, status));
    }
    void saveCatalogIntegrity(const Persistence::Source&) override {}
    void onFinishIngestion(const Persistence::Source&) override {}
    void markFolderSourceIngested(const Persistence::Source&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&,
                            const std::set<std::string>&) override {}
    void releaseResources(const Persistence::Source&) override {}

    bool failBuilding = false;
    int structureBuilds = 0;
    std::vector<Persistence::Node> nodes;
    std::vector<Persistence::Face> faces;
    int ingestionEvents = 0;
    Platform::Date stamp = Platform::dateWithTimeIntervalSinceReferenceDate(800000000);
};

class RecordingCache final : public DirectSourceCacheService {
public:
    void updateCache(const BatchCatalogMasterProcessingSucceededEvent&) override {}
    void updateCache(const std::string&, const std::string&) override {}
    void updateCache(const FileSystemFoldersBatchUpdateEvent& from) override { batches.push_back(from); }
    std::vector<FileSystemFoldersBatchUpdateEvent> batches;
};

class NoCredentials final : public CloudSourceRepository {
public:
    std::optional<SourceCredentialsAggregate> credentials(const std::string&) override { return std::nullopt; }
    void save(const SourceCredentialsAggregate&) override {}
};

class Bus final : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        if (failOn && event->eventTypeName() == failOn)
            throw std::runtime_error("bus refused " + std::string(failOn));
        names.push_back(std::string(event->eventTypeName()));
        events.push_back(event);
    }
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<std::string> names;
    std::vector<Shared::EventPtr> events;
    const char* failOn = nullptr;
};

} // namespace SourceIngestionTests
