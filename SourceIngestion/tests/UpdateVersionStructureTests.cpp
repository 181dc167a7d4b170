// The structures of a stored master's versions recomputed from the catalog.

#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// The same string keys the reader in the readers cache, is the url of the cached source and is the
// first argument of the command, so all three must keep using this constant.
constexpr const char* url = "file:///photos/trip/";

// The node and the keyword carry the uuid of the version they were asked for, so a saved structure
// can be traced back: V1 gives album-of-V1 and kw-V1. The source-wide overloads and both face
// methods return nothing, so what the tests count comes from the per-version calls.
class OneNodePerVersion final : public StructureService {
public:
    std::vector<Persistence::Node> nodes(CatalogReader&) override { return {}; }
    std::vector<Persistence::Node> nodes(const CatalogKit::MasterMediaDefinition&,
                                         const CatalogKit::VersionMediaDefinition& version, CatalogReader&,
                                         const SourceStructuresAggregate&) override {
        Persistence::Node n;
        n.externalId = "album-of-" + version.uuid();
        return {n};
    }
    std::vector<Persistence::Keyword> keywords(CatalogReader&) override { return {}; }
    std::vector<Persistence::Keyword> keywords(const CatalogKit::VersionMediaDefinition& version, CatalogReader&,
                                               const SourceStructuresAggregate&) override {
        Persistence::Keyword k;
        k.externalId = "kw-" + version.uuid();
        return {k};
    }
    std::vector<Persistence::Face> faces(CatalogReader&) override { return {}; }
    std::vector<Persistence::RepresentationFace> representationFaces(const CatalogKit::MasterMediaDefinition&,
                                                                     const CatalogKit::VersionMediaDefinition&,
                                                                     CatalogReader&,
                                                                     const SourceStructuresAggregate&) override {
        return {};
    }
};

// Holds both sides of a run: the catalog side, a reader that knows master M with V1 and V2, and
// the stored side, which stays empty until storeMaster is called. The collaborators are shared
// pointers, so a test can change them before run and inspect them after it.
struct Fixture {
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<CatalogReader> reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip"));
    std::shared_ptr<SourceProcessingCache> cache = std::make_shared<SourceProcessingCache>(nullptr);
    std::shared_ptr<FakeMasterStore> store = std::make_shared<FakeMasterStore>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();

    Fixture(bool withStructures = true) {
        readers->setCatalogReader(url, reader);
        Persistence::Source record;
        record.id = 7;
        record.url = url;
        record.setInternalUuid("SRC");
        cache->createSourceCache(SourceAggregate(record, Persistence::Volume(), {}, {}));
        // Without this step the source is still cached and just its structures are absent, which
        // is the first case of the refusal test.
        if (withStructures) {
            SourceStructuresAggregate structures;
            structures.sourceUuid = "SRC";
            cache->storeSourceStructuresAggregate(structures);
        }
        // A master outside any referenced folder, so no folder is placed.
        auto master = std::make_shared<PhotoMasterDefinition>("M", "/p/a.jpg");
        master->reference = false;
        reader->storeMaster(master);
        // The catalog knows V1 and V2 for M and nothing else, so a stored version with another
        // external id, such as V9, has no counterpart here.
        reader->sharedStorage().setVersions({std::make_shared<PhotoVersionDefinition>("V1", "M"),
                                             std::make_shared<PhotoVersionDefinition>("V2", "M")},
                                            "M");
    }
    // Saves master uuid-M with one version for each catalog id: "V1" becomes the internal uuid
    // uuid-V1 with the external id V1. The numeric ids are left alone here; the success test
    // expects 1 and 2 after the save.
    void storeMaster(std::vector<std::string> externalIds) {
        Persistence::Master record;
        record.internalUuid = "uuid-M";
        std::vector<VersionAggregate> versions;
        for (const auto& id : externalIds) {
            VersionAggregate v;
            v.version.internalUuid = "uuid-" + id;
            v.version.externalId = id;
            versions.push_back(v);
        }
        store->save(MasterAggregate(record, Persistence::Volume(), std::nullopt, "SRC"), versions);
    }
    UpdateVersionStructureCommandHandler::Result run() {
        UpdateVersionStructureCommandHandler handler(
            {readers, store, std::make_shared<OneNodePerVersion>(), cache, nullptr});
        // The bus is not among the constructor's dependencies, so it has to be attached before
        // execute for the events to reach it.
        handler.eventPublisherDelegate = bus;
        return handler.execute(UpdateVersionsStructCommand(url, "M", "SRC", "uuid-M", {}));
    }
};

// Gives a success a text of its own, so that a comparison with an expected error fails readably
// and failureEvent is not read on a success.
std::string failure(const UpdateVersionStructureCommandHandler::Result& r) {
    return r.isFailure() ? r.failureEvent()->error : "<success>";
}

} // namespace

TEST(UpdateVersionStructure, SavesAndCachesTheStructuresOfStoredVersions) {
    Fixture f;
    f.storeMaster({"V1", "V2"});
    auto result = f.run();
    ASSERT_TRUE(result.isSuccess()) << failure(result);
    EXPECT_EQ(result.successEvent()->versionUuid, (std::vector<std::string>{"uuid-V1", "uuid-V2"}));
    EXPECT_EQ(result.successEvent()->versionId, (std::vector<std::int64_t>{1, 2}));
    // Stops the test on a wrong count, because the next line indexes the first element.
    ASSERT_EQ(f.store->savedStructures.size(), 2u);
    EXPECT_EQ(f.store->savedStructures[0].nodes.at(0).externalId, "album-of-V1");
    EXPECT_EQ(f.cache->getStructuresOfVersionsAggregates("SRC", {"uuid-M"}).size(), 2u);
    // The source's structures start without keywords, and the two versions bring different
    // external ids, kw-V1 and kw-V2, hence two entries.
    EXPECT_EQ(f.cache->getSourceStructuresAggregate("SRC")->keywordsByExternalId.size(), 2u);
    EXPECT_TRUE(f.cache->getMasterAggregate("SRC", "uuid-M")) << "the stored master is cached";
    EXPECT_FALSE(f.reader->cachedMaster("M")) << "the reader let the master go";
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.StructureOfVersionUpdatedSuccessEvent"}));
}

TEST(UpdateVersionStructure, RefusesWhatItCannotFind) {
    // No master is stored here either, so there are two reasons to fail; the expected error shows
    // that the missing structures are reported first.
    Fixture noStructures(false);
    EXPECT_EQ(failure(noStructures.run()), "cannotFetchSourceAggregate(withUuid: \"SRC\")");

    // The structures are there, but storeMaster is not called. The counters show one read of the
    // masters and one of the versions before the handler gives up.
    Fixture unknown;
    EXPECT_EQ(failure(unknown.run()), "cannotFindVersionAggregateForMaster(withUuid: \"uuid-M\")");
    EXPECT_EQ(unknown.store->masterReads, 1);
    EXPECT_EQ(unknown.store->versionReads, 1);

    Fixture other;
    other.storeMaster({"V9"});
    // The error names the catalog id V9 and not the internal uuid uuid-V9.
    EXPECT_EQ(failure(other.run()), "cannotGetCatalogVersion(withCatalogId: \"V9\")");
    EXPECT_TRUE(other.store->savedStructures.empty());
    EXPECT_TRUE(other.cache->getMasterAggregate("SRC", "uuid-M")) << "cached before the structures";

    Fixture publishing;
    publishing.storeMaster({"V1"});
    publishing.bus->failOn = "QuilloSourceIngestion.StructureOfVersionUpdatedFailedEvent";
    publishing.store->masters.clear(); // the master is gone: a failure, which cannot be published
    // An error while publishing the failure reaches the caller as an exception instead of a
    // failure result.
    EXPECT_THROW(publishing.run(), std::runtime_error);
}
