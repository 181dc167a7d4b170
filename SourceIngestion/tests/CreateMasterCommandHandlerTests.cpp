// Master creation: one save for the master and its versions, the cache
// entry, the companion analyses, and exactly one outcome per master.

#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// Key of the reader in the cache and location of the source; a command has to carry the same text
// to find its reader.
constexpr const char* url = "file:///photos/trip/";

// Real reader and caches around a fake builder, store and bus. The tests steer failures through
// the fakes and then look at what reached the store, the cache and the bus.
struct Fixture {
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<CatalogReader> reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip"));
    std::shared_ptr<SourceProcessingCache> cache = std::make_shared<SourceProcessingCache>(nullptr);
    std::shared_ptr<FakeMasterBuilding> building = std::make_shared<FakeMasterBuilding>();
    std::shared_ptr<FakeMasterStore> store = std::make_shared<FakeMasterStore>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    SourceAggregate source;

    Fixture() {
        readers->setCatalogReader(url, reader);
        Persistence::Source record;
        record.id = 7;
        record.url = url;
        // Commands name the source by this uuid, not by its numeric id.
        record.setInternalUuid("SRC");
        source = SourceAggregate(record, Persistence::Volume::make("/", "Root", "ROOT"), {}, {});
        // The handler takes the source from this cache. Without this entry a run would end in
        // cannotFetchSourceAggregate.
        cache->createSourceCache(source);
    }
    // Puts a master and its versions where the handler looks for them. The version list is stored
    // under the master's id even when it is empty, so a master without versions is a known case
    // and not a missing one.
    void addMaster(const std::string& id, std::vector<std::string> versions, std::optional<std::string> path = "/p/a.jpg") {
        auto master = std::make_shared<PhotoMasterDefinition>(id, std::move(path));
        reader->storeMaster(master);
        std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> list;
        for (const auto& v : versions)
            list.push_back(std::make_shared<PhotoVersionDefinition>(v, id));
        reader->sharedStorage().setVersions(list, id);
    }
    // Each run gets a new handler over the same shared fakes, so state carries over between runs
    // through the fixture and not through the handler.
    CreateMasterCommandHandler::Result run(const std::string& id, const std::string& sourceUuid = "SRC") {
        CreateMasterCommandHandler handler({readers, store, building, cache, nullptr});
        // The bus is attached before execute, otherwise the events of the run would not reach it.
        handler.eventPublisherDelegate = bus;
        return handler.execute(CreateMasterCommand(url, sourceUuid, id));
    }
};

// Gives a success a text of its own, so a run that should have failed shows up as a readable
// mismatch instead of a null dereference.
std::string failure(const CreateMasterCommandHandler::Result& r) {
    return r.isFailure() ? r.failureEvent()->error : "<success>";
}

} // namespace

TEST(CreateMasterCommandHandler, WritesCachesAndAnnouncesAMaster) {
    Fixture f;
    f.addMaster("M", {"V1", "V2"});
    // The store hands back no row id for the second version. That version must still be announced
    // by uuid, while the set of ids holds just the first one's 1.
    f.store->withoutIds = {"uuid-V2"};
    f.store->renderChanged = {"uuid-V1"};
    // Three folders that differ in id and in the last flag. Folder 3 has an id and a true flag and
    // is announced; folder 4 has a false flag and "new" has no id, so both stay out of the event.
    f.building->folders = {FileSystemFolderAggregate(3, "trip", std::nullopt, 1, true, std::nullopt, std::nullopt, 0,
                                                     7, "", true),
                           FileSystemFolderAggregate(4, "old", 3, 1, true, std::nullopt, std::nullopt, 1, 7, "/old",
                                                     false),
                           FileSystemFolderAggregate(std::nullopt, "new", 3, 1, true, std::nullopt, std::nullopt, 1, 7,
                                                     "/new", true)};
    auto result = f.run("M");
    ASSERT_TRUE(result.isSuccess()) << failure(result);
    auto event = *result.successEvent();
    EXPECT_EQ(event.masterUuid, "uuid-M");
    EXPECT_EQ(event.masterPath, std::optional<std::string>("/p/a.jpg"));
    EXPECT_EQ(event.versionsUuids, (std::set<std::string>{"uuid-V1", "uuid-V2"}));
    EXPECT_EQ(event.versionsIds, (std::set<std::int64_t>{1}));
    ASSERT_EQ(event.updatedFolders.size(), 1u);
    EXPECT_EQ(event.updatedFolders[0], (FileSystemFolderInfo{3, std::nullopt, "trip", 7}));
    EXPECT_EQ(f.store->saves, 1);
    // The version without a row id is cached too.
    EXPECT_EQ(f.cache->getVersionsAggregates("SRC", "uuid-M").size(), 2u);
    // The creation is announced before the render change, so a listener hears of the master first.
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.MasterCreationSucceededEvent",
                                                       "QuilloSourceIngestion.RepresentationRenderSignatureChangedEvent"}));
}

TEST(CreateMasterCommandHandler, MastersWithoutVersionsOrPath) {
    Fixture f;
    f.addMaster("M", {}, std::nullopt);
    auto result = f.run("M");
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.successEvent()->versionsUuids.empty());
    // A missing path leaves the key out of the JSON altogether; it is not written as null.
    EXPECT_FALSE(Platform::JSON(*result.successEvent()).contains("masterPath"));
    EXPECT_EQ(f.bus->names.size(), 1u) << "no render change, no render event";
}

// The cases follow one another on one fixture, each stopping the handler at a different point:
// master, source, reader, building and saving.
TEST(CreateMasterCommandHandler, FailuresNameTheirCauseAndWriteNothing) {
    Fixture f;
    f.addMaster("M", {"V"});
    EXPECT_EQ(failure(f.run("unknown")), "cannotLoadMaster(withExternalId: \"unknown\")");
    EXPECT_EQ(failure(f.run("M", "OTHER")), "cannotFetchSourceAggregate(withUuid: \"OTHER\")");
    // Built by hand because run() uses the fixture's url. It has no event publisher, and the
    // failure still comes back as the result.
    CreateMasterCommandHandler noReader({f.readers, f.store, f.building, f.cache, nullptr});
    EXPECT_EQ(failure(noReader.execute(CreateMasterCommand("file:///elsewhere", "SRC", "M"))),
              "noCachedCatalogHelper(at: file:///elsewhere)");
    // The master can be loaded here, so the error comes from building it, before the store is
    // reached.
    f.building->failOnMaster = true;
    EXPECT_EQ(failure(f.run("M")), "emptyMasterPath(externalId: \"M\")");
    f.building->failOnMaster = false;
    f.store->failSaving = true;
    EXPECT_EQ(failure(f.run("M")), "disk I/O error");
    // The cache is filled after the save succeeds, so a refused write leaves no master there that
    // the store does not have.
    EXPECT_FALSE(f.cache->getMasterAggregate("SRC", "uuid-M"));
    // The store counts attempts: the one save is the refused one, and the four earlier failures
    // never got that far.
    EXPECT_EQ(f.store->saves, 1);
}

// Refuses one event at a time to show which one decides the outcome. Once the creation has been
// announced, a refused render event changes nothing; a refused creation event turns the run into a
// failure.
TEST(CreateMasterCommandHandler, OneOutcomePerMaster) {
    Fixture f;
    f.addMaster("M", {"V"});
    f.store->renderChanged = {"uuid-V"};
    f.bus->failOn = "QuilloSourceIngestion.RepresentationRenderSignatureChangedEvent";
    auto kept = f.run("M");
    EXPECT_TRUE(kept.isSuccess());
    // The bus lists accepted events, so the refused one is absent. No failure event follows, since
    // the master already has its outcome.
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.MasterCreationSucceededEvent"}));

    Fixture g;
    g.addMaster("M", {"V"});
    g.bus->failOn = "QuilloSourceIngestion.MasterCreationSucceededEvent";
    auto refused = g.run("M");
    // The error of the result is the text the bus threw.
    EXPECT_EQ(failure(refused), "bus refused QuilloSourceIngestion.MasterCreationSucceededEvent");
    EXPECT_EQ(g.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.MasterCreationFailedEvent"}));
    EXPECT_TRUE(g.cache->getMasterAggregate("SRC", "uuid-M")) << "what was written stays";
}

namespace {

// One keyword per version; refuses the versions it is told to.
class KeywordPerVersion final : public StructureService {
public:
    std::vector<Persistence::Node> nodes(CatalogReader&) override { return {}; }
    std::vector<Persistence::Node> nodes(const CatalogKit::MasterMediaDefinition&,
                                         const CatalogKit::VersionMediaDefinition& version, CatalogReader&,
                                         const SourceStructuresAggregate&) override {
        // Compared with the catalog's own version id, so a test refuses "V2" and not "uuid-V2".
        if (refused.count(version.uuid()))
            throw std::runtime_error("no node for " + version.uuid());
        return {};
    }
    std::vector<Persistence::Keyword> keywords(CatalogReader&) override { return {}; }
    std::vector<Persistence::Keyword> keywords(const CatalogKit::VersionMediaDefinition& version, CatalogReader&,
                                               const SourceStructuresAggregate&) override {
        Persistence::Keyword k;
        // The external id follows from the version, for example kw-V1 for V1.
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
    std::set<std::string> refused;
};

// Adds to the fixture what the combined run needs: a structures aggregate for the source, and a
// master M with two versions. The base is constructed first, so its cache and reader are ready in
// this constructor.
struct WithStructures : Fixture {
    std::shared_ptr<KeywordPerVersion> structureService = std::make_shared<KeywordPerVersion>();
    bool afterCreationRan = false;

    WithStructures() {
        SourceStructuresAggregate structures;
        // The aggregate belongs to the same source uuid as the command, which is how the two are
        // matched.
        structures.sourceUuid = "SRC";
        cache->storeSourceStructuresAggregate(structures);
        // Outside any referenced folder, so no folder is placed.
        auto master = std::make_shared<PhotoMasterDefinition>("M", "/p/a.jpg");
        master->reference = false;
        reader->storeMaster(master);
        // The order matters to the tests, which expect V1 to get id 1 and V2 to get id 2.
        reader->sharedStorage().setVersions({std::make_shared<PhotoVersionDefinition>("V1", "M"),
                                             std::make_shared<PhotoVersionDefinition>("V2", "M")},
                                            "M");
    }
    // Creation and structures share the reader, store, cache and bus, so one save can hold both
    // and their events land in one list.
    MasterWithStructuresOutcome runWithStructures() {
        CreateMasterCommandHandler creation({readers, store, building, cache, nullptr});
        creation.eventPublisherDelegate = bus;
        UpdateVersionStructureCommandHandler structures({readers, store, structureService, cache, nullptr});
        structures.eventPublisherDelegate = bus;
        return creation.executeWithStructures(CreateMasterCommand(url, "SRC", "M"), structures,
                                              [&](const MasterCreationSucceededEvent&) {
                                                  // The callback writes its own entry among the bus
                                                  // names, which makes its place between the two
                                                  // announcements checkable.
                                                  afterCreationRan = true;
                                                  bus->names.push_back("after creation");
                                              });
    }
};

} // namespace

TEST(CreateMasterCommandHandler, WritesTheMasterWithItsStructuresInOneSaveAndAnnouncesBothInOrder) {
    WithStructures f;
    auto outcome = f.runWithStructures();
    // Both parts of the outcome are optional. They are tested before use, and the message guards
    // against an absent creation as well.
    ASSERT_TRUE(outcome.creation && outcome.creation->isSuccess()) << (outcome.creation ? failure(*outcome.creation) : "");
    ASSERT_TRUE(outcome.structures && outcome.structures->isSuccess());
    EXPECT_EQ(outcome.masterUuid, std::optional<std::string>("uuid-M"));
    // Master and structures go through the combined save once, not through one write each.
    EXPECT_EQ(f.store->combinedSaves, 1);
    // Each structure carries the id its version got in the same save.
    ASSERT_EQ(f.store->savedStructures.size(), 2u);
    EXPECT_EQ(f.store->savedStructures[0].versionUuid, "uuid-V1");
    EXPECT_EQ(f.store->savedStructures[0].versionId, std::optional<std::int64_t>(1));
    EXPECT_EQ(f.store->savedStructures[1].versionId, std::optional<std::int64_t>(2));
    EXPECT_EQ(outcome.structures->successEvent()->versionId, (std::vector<std::int64_t>{1, 2}));
    // The callback runs after the creation is announced and before the structures are, so work
    // placed there can count on the master being known.
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.MasterCreationSucceededEvent",
                                                       "after creation",
                                                       "QuilloSourceIngestion.StructureOfVersionUpdatedSuccessEvent"}));
    EXPECT_TRUE(f.cache->getMasterAggregate("SRC", "uuid-M"));
}

TEST(CreateMasterCommandHandler, AFailureOfTheMasterOrOfItsStructuresWritesNothingAndIsTheOnlyOutcome) {
    struct Case {
        const char* name;
        bool refuseStructure;
        bool failSaving;
        std::vector<std::string> events;
        std::string error;
    };
    // Refusing V2 rather than V1 means one version has already gone well when the failure comes,
    // and its structure must not be written either.
    const std::vector<Case> cases = {
        {"structures refused", true, false, {"QuilloSourceIngestion.StructureOfVersionUpdatedFailedEvent"},
         "no node for V2"},
        {"write refused", false, true, {"QuilloSourceIngestion.MasterCreationFailedEvent"}, "disk I/O error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps events and stored masters of one case out of the next.
        WithStructures f;
        if (c.refuseStructure)
            f.structureService->refused = {"V2"};
        f.store->failSaving = c.failSaving;
        auto outcome = f.runWithStructures();
        // Comparing the whole list also rules out a creation success sent ahead of the failure.
        EXPECT_EQ(f.bus->names, c.events);
        EXPECT_FALSE(f.afterCreationRan);
        EXPECT_TRUE(f.store->masters.empty()) << "nothing of the master is written";
        EXPECT_TRUE(f.store->savedStructures.empty());
        EXPECT_FALSE(f.cache->getMasterAggregate("SRC", "uuid-M"));
        // The part that failed is the part that carries an outcome, and the other stays empty. A
        // refused structure leaves creation unset, though the master's uuid is already known; a
        // refused write is reported as a failed creation with no structures result.
        if (c.refuseStructure) {
            EXPECT_FALSE(outcome.creation);
            ASSERT_TRUE(outcome.structures && outcome.structures->isFailure());
            EXPECT_EQ(outcome.structures->failureEvent()->error, c.error);
            EXPECT_EQ(outcome.masterUuid, std::optional<std::string>("uuid-M"));
        } else {
            ASSERT_TRUE(outcome.creation);
            EXPECT_EQ(failure(*outcome.creation), c.error);
            EXPECT_FALSE(outcome.structures);
        }
    }
}
