/*
 * Fakes that let handlers run without a real catalog, database or event bus: they return prepared
 * aggregates, record what they are given and throw on request. A definition passes through
 * FakeMasterBuilding, which derives its uuid, to FakeMasterStore, which assigns ids and keeps the
 * result for later reads and updates. Tests steer them through public fields set before the call
 * and read the recorded fields and counters afterwards. Nothing is reset between calls, and there
 * are no locks, so a fake belongs to one test and one thread at a time.
 */
#pragma once

// Stand-ins of the services around the ingestion handlers, for their tests.

#include <map>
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
        // Thrown before anything is built, so a handler under test gets no partial aggregate.
        // Otherwise the source is passed on as given, and the root folder takes over its id, empty
        // if the source is unsaved.
        if (failBuilding)
            throw std::runtime_error("no volume");
        return SourceAggregate(source, Persistence::Volume::make("/", "Root", "ROOT"),
                               {Persistence::Volume::make("/photos", "Photos", "PHOTOS")},
                               {SourceFileSystemFolderAggregate(source.id, std::nullopt, "/photos/trip", "NODE",
                                                                std::nullopt)});
    }
    SourceStructuresAggregate createStructuresAggregate(const Persistence::Source& source, CatalogReader&) override {
        // Lets a test tell structures that were built again from structures that were reused. The
        // nodes and faces are whatever the test has put in the fields.
        ++structureBuilds;
        return SourceStructuresAggregate(nodes, faces, {}, source.internalUuid());
    }
    bool grantAccessToCatalogFolder(const Persistence::Source&) override { return true; }
    bool grantAccessToMasterVolumes(const SourceAggregate&) override { return true; }
    Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader*, const Persistence::Source& source,
                                                         Persistence::SourceIngestionStatus status) override {
        // The date comes from the fixed stamp and not the clock, so tests can compare it exactly.
        // The reader is not touched and may be null.
        return Persistence::SourceIngestionEvent(source.id, stamp, status, std::nullopt);
    }
    void emitIngestionEvent(SourceAggregate& aggregate, Persistence::SourceIngestionStatus status,
                            CatalogReader* reader) override {
        ++ingestionEvents;
        // Changes the caller's aggregate in place; nothing is stored or published. The count goes
        // up once per call, whatever the status.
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
    // Only folder batches are recorded, in the order they arrive. The other two overloads drop
    // their input.
    void updateCache(const FileSystemFoldersBatchUpdateEvent& from) override { batches.push_back(from); }
    std::vector<FileSystemFoldersBatchUpdateEvent> batches;
};

class NoCredentials final : public CloudSourceRepository {
public:
    // Every source appears to have no credentials, even after a save, since save keeps nothing.
    std::optional<SourceCredentialsAggregate> credentials(const std::string&) override { return std::nullopt; }
    void save(const SourceCredentialsAggregate&) override {}
};

class Bus final : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        // The pointer is tested first because it is null by default, which means no event is
        // refused. A refused event throws before it is recorded, so it appears in neither list.
        if (failOn && event->eventTypeName() == failOn)
            throw std::runtime_error("bus refused " + std::string(failOn));
        // Both lists grow together, so the name at an index belongs to the event at the same
        // index.
        names.push_back(std::string(event->eventTypeName()));
        events.push_back(event);
    }
    // Returns null at once without calling the StartWork it is given, so work passed in that way
    // does not run.
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<std::string> names;
    std::vector<Shared::EventPtr> events;
    const char* failOn = nullptr;
};

} // namespace SourceIngestionTests

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"

namespace SourceIngestionTests {

class PhotoMasterDefinition : public CatalogKit::MasterDefinition {
public:
    PhotoMasterDefinition(std::string uuid, std::optional<std::string> path) : uuid_(std::move(uuid)), path_(std::move(path)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return path_; }
    bool fileIsReference() const override { return reference; }
    // Public, so that a test can switch it after construction; fileIsReference() reads it at each
    // call.
    bool reference = true;

private:
    std::string uuid_;
    std::optional<std::string> path_;
};

class PhotoVersionDefinition : public CatalogKit::VersionDefinition {
public:
    // The master is given by its catalog id, such as "M", and not by the prefixed uuid that the
    // building fake derives from it.
    PhotoVersionDefinition(std::string uuid, std::string master) : uuid_(std::move(uuid)), master_(std::move(master)) {}
    std::string uuid() const override { return uuid_; }
    std::string masterUuid() const override { return master_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string uuid_;
    std::string master_;
};

// Builds aggregates named after the catalog ids: master "M" becomes "uuid-M",
// version "V" becomes "uuid-V".
class FakeMasterBuilding final : public MasterBuilding {
public:
    MasterAggregate createMasterAggregate(CatalogReader&, const CatalogKit::MasterMediaDefinition& master,
                                          const SourceAggregate& source) override {
        // The message carries the catalog id, for example emptyMasterPath(externalId: "M"), so a
        // test can find it in the reported error.
        if (failOnMaster)
            throw std::runtime_error("emptyMasterPath(externalId: \"" + master.uuid() + "\")");
        Persistence::Master record;
        // No id is set on the record; the store assigns it. The missing path of a definition is
        // passed on as missing.
        record.internalUuid = "uuid-" + master.uuid();
        record.masterPath = master.masterPath();
        // Each master sits on the source's root volume without a path location, and brings along
        // the folders the test has set.
        MasterAggregate built(record, source.rootVolume, std::nullopt, source.source.internalUuid(), folders);
        return built;
    }
    VersionAggregate createVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                            const CatalogKit::VersionMediaDefinition& version,
                                            const MasterAggregate& masterAggregate,
                                            const SourceAggregate& source) override {
        VersionAggregate v;
        // The prefix goes on the internal uuid alone: version "V" has the internal uuid "uuid-V"
        // and the external id "V".
        v.version.internalUuid = "uuid-" + version.uuid();
        v.version.externalId = version.uuid();
        // Taken from the aggregate and not from the definition, so it is "uuid-M", the key under
        // which the store keeps that master.
        v.masterUuid = masterAggregate.master.internalUuid;
        v.sourceUuid = source.source.internalUuid();
        (void)master;
        return v;
    }
    bool failOnMaster = false;
    std::vector<FileSystemFolderAggregate> folders;
};

// Keeps what it is given; versions get ids unless told otherwise.
class FakeMasterStore final : public MasterStore {
public:
    SavedMaster save(const MasterAggregate& master, const std::vector<VersionAggregate>& versions) override {
        // Counted before the failure check, so failed attempts are included.
        ++saves;
        if (failSaving)
            throw std::runtime_error("disk I/O error");
        SavedMaster saved{master, versions, renderChanged};
        // Every saved master gets the same id, so tests must tell masters apart by uuid.
        saved.masterAggregate.master.id = 100;
        // Numbering starts at 1 in each save and is not used up by skipped versions: for A, B and
        // C with B in withoutIds, A gets 1, C gets 2, and B keeps what it came with.
        std::int64_t next = 1;
        for (auto& v : saved.versionsAggregates)
            if (!withoutIds.count(v.version.internalUuid))
                v.version.id = next++;
        // Keeps the copies that carry ids. A second save of the same uuid replaces the master and
        // its whole list of versions, without merging.
        masters[master.master.internalUuid] = saved.masterAggregate;
        versionsByMaster[master.master.internalUuid] = saved.versionsAggregates;
        return saved;
    }
    // Like the two saves one after the other, in one go.
    SavedMasterAndStructures save(const MasterAggregate& master, const std::vector<VersionAggregate>& versions,
                                  const StructuresOfVersions& structuresOf) override {
        // Called with the versions as they came in, before ids are assigned. If it throws, nothing
        // has been counted or stored.
        auto structures = structuresOf(versions);
        ++combinedSaves;
        // Goes through the plain save, so a combined save raises both counters and obeys
        // failSaving as well.
        auto saved = save(master, versions);
        // The structures were made before the ids existed, so each one now takes the id of the
        // version with its uuid. A version saved without an id leaves its structure without one.
        for (auto& structure : structures)
            for (const auto& version : saved.versionsAggregates)
                if (version.version.internalUuid == structure.versionUuid)
                    structure.versionId = version.version.id;
        // The source uuid comes from master because saved has been moved from by then: braces
        // evaluate their parts from left to right.
        return {std::move(saved), save(structures, master.sourceUuid)};
    }
    std::optional<MasterAggregate> getMasterAggregate(const std::string& uuid) override {
        // Reads that find nothing are counted too; they return an empty optional.
        ++masterReads;
        auto it = masters.find(uuid);
        return it == masters.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<VersionAggregate> getVersionAggregates(const std::string& masterUuid) override {
        ++versionReads;
        // For an unknown master the index operator adds an empty entry, so the result is an empty
        // list and not an error.
        return versionsByMaster[masterUuid];
    }
    std::vector<StructureOfVersionAggregate> save(const std::vector<StructureOfVersionAggregate>& structures,
                                                  const std::string&) override {
        // Structures pile up over all calls, repetitions included, and are returned without new
        // ids.
        savedStructures.insert(savedStructures.end(), structures.begin(), structures.end());
        return structures;
    }
    void updateMetadata(const std::string& masterUuid, const MasterEditFields& fields,
                        const std::vector<VersionAggregate>& versions) override {
        // Only notes the request: masters and versionsByMaster keep their values, so later reads
        // still give what was last saved.
        updates.push_back({masterUuid, fields, versions});
    }
    // Like the update and the save of the structures one after the other, in one go.
    std::vector<StructureOfVersionAggregate> updateMetadata(const std::string& masterUuid, const MasterEditFields& fields,
                                                            const std::vector<VersionAggregate>& versions,
                                                            const std::string& sourceUuid,
                                                            const StructuresOfVersions& structuresOf) override {
        auto structures = structuresOf(versions);
        // Counted before the failure check, so a failed attempt shows here while updates and
        // savedStructures stay as they were.
        ++combinedUpdates;
        if (failSaving)
            throw std::runtime_error("disk I/O error");
        updateMetadata(masterUuid, fields, versions);
        // The ids come from the versions stored by an earlier save, not from the versions passed
        // in. For a master that was not saved before, nothing matches and the structures keep the
        // versionId they had.
        for (auto& structure : structures)
            for (const auto& version : versionsByMaster[masterUuid])
                if (version.version.internalUuid == structure.versionUuid)
                    structure.versionId = version.version.id;
        return save(structures, sourceUuid);
    }

    struct Update {
        std::string masterUuid;
        MasterEditFields fields;
        std::vector<VersionAggregate> versions;
    };
    std::map<std::string, MasterAggregate> masters;
    std::map<std::string, std::vector<VersionAggregate>> versionsByMaster;
    std::vector<StructureOfVersionAggregate> savedStructures;
    std::vector<Update> updates;
    // Copied into the result of each save as it stands; the test decides what a handler is told
    // here.
    std::vector<std::string> renderChanged;
    // Holds internal uuids with their prefix, such as "uuid-V".
    std::set<std::string> withoutIds;
    // Reaches the plain save, the combined save through it, and the combined update. The plain
    // updateMetadata and the saving of structures alone ignore it.
    bool failSaving = false;
    int saves = 0, masterReads = 0, versionReads = 0, combinedSaves = 0, combinedUpdates = 0;
};

} // namespace SourceIngestionTests
