// The metadata-only refresh: checks before any write, the render test and
// the refusals that send the master to full processing.

#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using Handler = RefreshVersionMetadataCommandHandler;

namespace {

// The same text keys the reader cache, fills the source record and goes into the command, so the
// handler's lookup by URL finds the reader registered here.
constexpr const char* url = "file:///photos/trip/";

// Holds the handler's collaborators, with a catalog of one master M and the given versions on one
// side and a store that starts empty on the other. Call storeVersions before run, or the master is
// not found. Tests compare the two sides by choosing different ids for each.
struct Fixture {
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<CatalogReader> reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip"));
    std::shared_ptr<SourceProcessingCache> cache = std::make_shared<SourceProcessingCache>(nullptr);
    std::shared_ptr<FakeMasterBuilding> building = std::make_shared<FakeMasterBuilding>();
    std::shared_ptr<FakeMasterStore> store = std::make_shared<FakeMasterStore>();

    explicit Fixture(std::vector<std::string> catalogVersions) {
        readers->setCatalogReader(url, reader);
        Persistence::Source record;
        record.url = url;
        record.setInternalUuid("SRC");
        cache->createSourceCache(SourceAggregate(record, Persistence::Volume(), {}, {}));
        reader->storeMaster(std::make_shared<PhotoMasterDefinition>("M", "/p/a.jpg"));
        std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> list;
        for (const auto& v : catalogVersions)
            list.push_back(std::make_shared<PhotoVersionDefinition>(v, "M"));
        // An empty catalogVersions still records an empty list for M, which is how a master
        // without versions is set up.
        reader->sharedStorage().setVersions(list, "M");
    }
    // Each id becomes both the external id, which pairs the row with the catalog version, and part
    // of the uuid: "V1" is stored as uuid-V1 with externalId V1.
    void storeVersions(std::vector<std::string> ids) {
        Persistence::Master record;
        record.internalUuid = "uuid-M";
        // The catalog master is a .jpg path, so a success event that says video shows that the
        // type was taken from the stored master.
        record.mediaFileType = Persistence::MediaFileTypes::video;
        std::vector<VersionAggregate> versions;
        for (const auto& id : ids) {
            VersionAggregate v;
            v.version.internalUuid = "uuid-" + id;
            v.version.externalId = id;
            versions.push_back(v);
        }
        store->save(MasterAggregate(record, Persistence::Volume(), std::nullopt, "SRC"), versions);
    }
    // The default uuid is the one storeVersions saves. Another one reaches the branch for a master
    // that is not stored.
    Handler::Result run(const std::string& masterUuid = "uuid-M") {
        Handler handler({readers, store, building, cache, nullptr});
        return handler.execute(RefreshVersionMetadataCommand(url, "SRC", "M", masterUuid));
    }
};

} // namespace

TEST(RefreshVersionMetadata, RewritesTheStoredVersionsInPlace) {
    Fixture f({"V1", "V2"});
    f.storeVersions({"V1", "V2"});
    auto result = f.run();
    ASSERT_TRUE(result.isSuccess()) << result.failureEvent()->error;
    EXPECT_EQ(result.successEvent()->mediaFileType, Persistence::MediaFileTypes::video);
    EXPECT_EQ(result.successEvent()->versionsUuids, (std::set<std::string>{"uuid-V1", "uuid-V2"}));
    // storeVersions sets no row ids, so 1 and 2 were assigned after the records left the fixture.
    EXPECT_EQ(result.successEvent()->versionsIds, (std::set<std::int64_t>{1, 2}));
    // Both versions go through a single update for the master, not one update each.
    ASSERT_EQ(f.store->updates.size(), 1u);
    EXPECT_EQ(f.store->updates[0].versions.size(), 2u);
    EXPECT_FALSE(f.store->updates[0].fields.changeTag()) << "a master that is not editable writes none";
    // A success also leaves the versions in the processing cache, filed under the source and
    // master uuids.
    EXPECT_EQ(f.cache->getVersionsAggregates("SRC", "uuid-M").size(), 2u);

    // No versions in the catalog and none in the store still count as matching sets, so this is a
    // success and not a refusal.
    Fixture empty({});
    empty.storeVersions({});
    EXPECT_TRUE(empty.run().isSuccess());
}

TEST(RefreshVersionMetadata, RefusalsComeBeforeAnyWrite) {
    struct Case {
        std::vector<std::string> catalog, stored;
        std::string error;
    };
    // The sets must be equal in both directions. The rows cover a stored version gone from the
    // catalog, a new catalog version, and one of two stored versions missing from the catalog.
    for (const auto& c : std::vector<Case>{
             {{}, {"V1"}, "the versions of master M are not the stored ones"},
             {{"V1", "V2"}, {"V1"}, "the versions of master M are not the stored ones"},
             {{"V1"}, {"V1", "V2"}, "the versions of master M are not the stored ones"},
         }) {
        Fixture f(c.catalog);
        f.storeVersions(c.stored);
        auto result = f.run();
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.failureEvent()->error, c.error);
        EXPECT_TRUE(result.failureEvent()->requiresFullProcessing);
        EXPECT_TRUE(f.store->updates.empty());
    }

    Fixture rotated({"V1"});
    rotated.storeVersions({"V1"});
    // The stored row is changed after saving, so the version sets still match and only the
    // rotation differs. That alone counts as a changed render and asks for full processing.
    rotated.store->versionsByMaster["uuid-M"][0].version.rotation = 90;
    auto render = rotated.run();
    EXPECT_EQ(render.failureEvent()->error, "the render of version V1 changed");
    EXPECT_TRUE(render.failureEvent()->requiresFullProcessing);

    Fixture unknown({"V1"});
    auto missing = unknown.run("uuid-X");
    EXPECT_EQ(missing.failureEvent()->error, "master uuid-X is not stored");
    EXPECT_TRUE(missing.failureEvent()->requiresFullProcessing);

    // The fixture has a reader, but the command names another URL. This refusal does not ask for
    // full processing, unlike the ones above, and its message shows the path without the scheme.
    Fixture noReader({"V1"});
    Handler handler({noReader.readers, noReader.store, noReader.building, noReader.cache, nullptr});
    auto none = handler.execute(RefreshVersionMetadataCommand("file:///else/where", "SRC", "M", "uuid-M"));
    EXPECT_EQ(none.failureEvent()->error, "no cached catalog reader at /else/where");
    EXPECT_FALSE(none.failureEvent()->requiresFullProcessing);
}

// Crop and adjustment status count even without signatures. Signatures are compared only when both
// sides have one and the kinds allow it: "a" against a missing one is no change, nor is "a"
// against "b" when the stored kind is thumbnailFingerprint or the fresh kind is fileState. With
// kind x on both sides, "a" against "b" is a change. The same "a" with no kind against kind x is a
// change too.
TEST(RefreshVersionMetadata, RenderTest) {
    auto rep = [](std::optional<std::string> signature, std::optional<std::string> kind) {
        Persistence::Representation r;
        r.renderSignature = std::move(signature);
        r.renderSignatureKind = std::move(kind);
        return r;
    };
    struct Case {
        Persistence::Representation stored, fresh;
        bool changed;
    };
    // Neither this nor the next one has a signature, so each differs from a blank representation
    // in a single field.
    auto withCrop = rep(std::nullopt, std::nullopt);
    withCrop.crop = "0:0:1:1";
    auto adjusted = rep(std::nullopt, std::nullopt);
    adjusted.adjustmentStatus = Persistence::AdjustmentStatus(Persistence::AdjustmentStatus::develop);
    for (const auto& c : std::vector<Case>{
             {rep(std::nullopt, std::nullopt), rep(std::nullopt, std::nullopt), false},
             {rep(std::nullopt, std::nullopt), withCrop, true},
             {rep(std::nullopt, std::nullopt), adjusted, true},
             {rep("a", std::nullopt), rep(std::nullopt, std::nullopt), false},
             {rep("a", "thumbnailFingerprint"), rep("b", "x"), false},
             {rep("a", "x"), rep("b", "fileState"), false},
             {rep("a", "x"), rep("b", "x"), true},
             {rep("a", std::nullopt), rep("a", "x"), true},
             {rep("a", "x"), rep("a", "x"), false},
             {rep("a", std::nullopt), rep("a", std::nullopt), false},
         })
        EXPECT_EQ(Handler::renderChanged(c.stored, c.fresh), c.changed)
            << c.stored.renderSignature.value_or("-") << "/" << c.fresh.renderSignature.value_or("-");
}
