/*
 * Checks the lookups of the repository against a migrated database filled with plain SQL, and then
 * the rule that decides whether a master must be processed again. The fixture sets up one volume
 * with two sources, so that a lookup for one source can be shown to ignore the rows of the other.
 * What getLastMasterEditAggregate reads is the same kind of record on which needsProcessing is
 * called with the current state of the catalog. The tests of that rule build the record in memory
 * and need no database.
 */
#include <gtest/gtest.h>

#include "Core/FileIdentity/FileIdentity.h"

#include <chrono>

#include "CorePersistence/Database/Limits.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;
using Persistence::Master;

namespace {

class ExistingSourceRepositoryTest : public ::testing::Test {
protected:
    // The volume comes first because both sources refer to it as volume 1. The folder of S1 lies
    // inside the volume's folder and that of S2 outside it.
    void SetUp() override {
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', 'file:///Volumes/Photos/', 2, 0)");
        addSource(1, "S1", "file:///Volumes/Photos/lib/");
        addSource(2, "S2", "file:///other/");
    }
    // The uuid is used for the internal and the external id alike, so S1 is found under either.
    void addSource(std::int64_t id, const std::string& uuid, const std::string& url) {
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (?, 'S', 1, ?, 5, 1, ?, ?, 0)",
                    arguments(id, url, uuid, uuid));
    }
    // The path is relative, to the source folder or, when a location is given, to that location.
    // The reread value is written as a raw number, so that a test can also store one the code does
    // not know.
    void addMaster(std::int64_t id, std::int64_t sourceId, const std::string& uuid, const std::string& externalId,
                   const std::string& path, std::optional<std::int64_t> locationId = std::nullopt,
                   std::int64_t reread = 0) {
        app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
                    "captureDateRereadPending, status, mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                    "VALUES (?, ?, 1, ?, ?, ?, ?, ?, 0, 0, 1, 1, 1, 1)",
                    arguments(id, sourceId, uuid, externalId, path, locationId, reread));
    }
    // The change tag is always 3, which a later test reads back. The source id is stored beside
    // the master id and is not derived from it, so callers must pass the source that owns the
    // master.
    void addVersion(std::int64_t id, std::int64_t masterId, std::int64_t sourceId, const std::string& uuid,
                    const std::string& externalId) {
        app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                    "pixelWidth, pixelHeight) VALUES (?, ?, ?, ?, ?, 3, 0, 1, 1)",
                    arguments(id, masterId, sourceId, uuid, externalId));
    }

    // The result is dereferenced unchecked, which relies on SetUp having inserted the source with
    // row id 1.
    Persistence::Source sourceOne() {
        return *app.read([](Database& db) { return CorePersistence::fetchOne<Persistence::Source>(db, std::int64_t(1)); });
    }

    MigratedAppDatabase app;
    // Must stay below app, whose connection it takes when it is constructed.
    ExistingSourceRepository repository{app.connection};
};

} // namespace

TEST_F(ExistingSourceRepositoryTest, CollectsMastersAndTheirVersionsOfOneSource) {
    addMaster(1, 1, "M1", "E1", "a.jpg");
    addMaster(2, 1, "M2", "E2", "b.jpg");
    // M3 and its version V3 belong to S2 and must not appear in any result for S1.
    addMaster(3, 2, "M3", "E3", "c.jpg");
    addVersion(1, 1, 1, "V1", "VE1");
    addVersion(2, 2, 1, "V2", "VE2");
    addVersion(3, 3, 2, "V3", "VE3");

    // An unknown source gives no aggregate at all, unlike a known source without matching masters,
    // which gives an empty one.
    EXPECT_EQ(repository.getExistingSourceAggregate("nope", std::nullopt), std::nullopt);

    auto all = repository.getExistingSourceAggregate("S1", std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->mastersUuids, (std::set<std::string>{"M1", "M2"}));
    EXPECT_EQ(all->mastersExternalIds, (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(all->mastersUuidsByRepresentationUuid,
              (std::map<std::string, std::string>{{"V1", "M1"}, {"V2", "M2"}}));

    // The list narrows the result but does not widen it: M3 exists, yet it belongs to S2 and is
    // dropped. The versions follow the masters, so V1 goes along with M1.
    auto some = repository.getExistingSourceAggregate("S1", std::vector<std::string>{"M2", "M3"});
    ASSERT_TRUE(some);
    EXPECT_EQ(some->mastersUuids, (std::set<std::string>{"M2"}));
    EXPECT_EQ(some->mastersUuidsByRepresentationUuid, (std::map<std::string, std::string>{{"V2", "M2"}}));

    // An empty list means no masters, while nullopt means all of them. Treating the two alike
    // would return the whole source here.
    auto none = repository.getExistingSourceAggregate("S1", std::vector<std::string>{});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->mastersUuids.empty());
    EXPECT_TRUE(none->mastersUuidsByRepresentationUuid.empty());
}

TEST_F(ExistingSourceRepositoryTest, ReadsLongListsInChunksWithTheSameResult) {
    // Asks the database for its own limit. A list of exactly that many uuids uses up all
    // parameters of one statement and leaves none for the source, so the lookup has to be split.
    auto limit = app.read([](Database& db) { return CorePersistence::hostParameterLimit(db); });
    // One statement creates all the rows and needs a single parameter itself. It counts from 0 and
    // stops when i + 1 reaches the limit, so a limit of 3 would give M0, M1 and M2, the same names
    // as the loop below.
    app.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                "INSERT INTO master (sourceId, volumeId, internalUuid, externalId, masterPath, status, mediaFileType, "
                "fileWidth, fileHeight, pixelWidth, pixelHeight) "
                "SELECT 1, 1, 'M' || i, 'E' || i, i || '.jpg', 0, 0, 1, 1, 1, 1 FROM n",
                arguments(std::int64_t(limit)));
    std::vector<std::string> uuids;
    for (int i = 0; i < limit; ++i)
        uuids.push_back("M" + std::to_string(i));
    auto aggregate = repository.getExistingSourceAggregate("S1", uuids);
    ASSERT_TRUE(aggregate);
    // A master lost or skipped at the border between two chunks would make this count too small.
    EXPECT_EQ(aggregate->mastersUuids.size(), uuids.size());
    EXPECT_EQ(repository.getMastersExternalIds(std::set<std::string>(uuids.begin(), uuids.end())).size(), uuids.size());
}

TEST_F(ExistingSourceRepositoryTest, FindsMastersByPathRelativeToTheSourceFolder) {
    addMaster(1, 1, "M1", "E1", "2024/a.jpg");
    addMaster(2, 1, "M2", "E2", "b.jpg");
    addMaster(3, 2, "M3", "E3", "b.jpg");
    // The source folder is taken off the front, so "/Volumes/Photos/lib/2024/a.jpg" is looked up
    // as "2024/a.jpg". The second path has no master and is left out without an error.
    EXPECT_EQ(repository.getMastersUuids(sourceOne(), {"/Volumes/Photos/lib/2024/a.jpg", "/Volumes/Photos/lib/x.jpg"}),
              (std::vector<std::string>{"M1"}));
    EXPECT_TRUE(repository.getMastersUuids(sourceOne(), {}).empty());
    // The path given twice yields one entry, and the path without a master yields none. M3 has the
    // same relative path "b.jpg" but sits in S2, so M2 is the answer. The keys are the full paths
    // as they were passed in.
    auto byPath = repository.getMastersUuidsByPath(
        sourceOne(), {"/Volumes/Photos/lib/b.jpg", "/Volumes/Photos/lib/b.jpg", "/Volumes/Photos/lib/none.jpg"});
    EXPECT_EQ(byPath, (std::map<std::string, std::string>{{"/Volumes/Photos/lib/b.jpg", "M2"}}));
}

TEST_F(ExistingSourceRepositoryTest, ReadsTheLastEditWithFullPathAndVersions) {
    app.execute("INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (5, 'L5', 1, '2024/Trip')");
    // Masters carry the uuid their source and catalog id give them.
    auto uuid = [](const std::string& externalId) { return Core::FileIdentity::sha256Identifier("S1", externalId); };
    addMaster(1, 1, uuid("E1"), "E1", "IMG_1.CR3", 5, 1);
    // 7 is not a known reread state; the row checks how such a value is read.
    addMaster(2, 1, uuid("E2"), "E2", "IMG_2.CR3", std::nullopt, 7);
    addMaster(3, 1, uuid("E3"), "E3", "IMG_3.CR3", std::nullopt, 2);
    // Another master of the source with its own catalog id is never taken for E1.
    addMaster(4, 1, uuid("E4"), "E4", "IMG_4.CR3");
    addVersion(1, 1, 1, "V1", "VE1");
    addVersion(2, 1, 1, "V2", "VE2");

    auto first = repository.getLastMasterEditAggregate("S1", "E1");
    ASSERT_TRUE(first);
    // Put together from three rows: the volume's folder "/Volumes/Photos/", the location's
    // "2024/Trip" and the master's "IMG_1.CR3". The folder of the source plays no part.
    EXPECT_EQ(first->fullPath, "/Volumes/Photos/2024/Trip/IMG_1.CR3");
    EXPECT_EQ(first->captureDateReread, Master::CaptureDateReread::pending);
    ASSERT_EQ(first->lastRepresentationsEdits.size(), 2u);
    // The edits are keyed by the external id of the version, not by its internal uuid.
    EXPECT_EQ(first->lastRepresentationsEdits.at("VE2").internalUuid, "V2");
    EXPECT_EQ(first->lastRepresentationsEdits.at("VE2").masterExternalId, "E1");
    EXPECT_EQ(first->lastRepresentationsEdits.at("VE2").changeTag, 3);

    auto unknownState = repository.getLastMasterEditAggregate("S1", "E2");
    // Without a location there is no full path, although the master row does have a path of its
    // own.
    EXPECT_EQ(unknownState->fullPath, std::nullopt);
    // The unknown value 7 reads as done, so it does not ask for another reread.
    EXPECT_EQ(unknownState->captureDateReread, Master::CaptureDateReread::done);
    auto noLocation = repository.getLastMasterEditAggregate("S1", "E3");
    EXPECT_EQ(noLocation->fullPath, std::nullopt);
    EXPECT_EQ(noLocation->captureDateReread, Master::CaptureDateReread::failed);
    // E1 exists, but under S1. Asking for it through S2 finds nothing, just as an unknown source
    // does.
    EXPECT_EQ(repository.getLastMasterEditAggregate("S2", "E1"), std::nullopt);
    EXPECT_EQ(repository.getLastMasterEditAggregate("nope", "E1"), std::nullopt);
}

TEST_F(ExistingSourceRepositoryTest, MarksOnlyAPendingCaptureDateRereadAsFailed) {
    addMaster(1, 1, "M1", "E1", "a.jpg", std::nullopt, 1);
    addMaster(2, 1, "M2", "E2", "b.jpg", std::nullopt, 0);
    // Of the three calls, the first meets a pending row and changes 1 to 2. The second finds 0 and
    // must leave it, and the third names a source that does not exist and must do nothing.
    repository.markCaptureDateRereadFailed("S1", "E1");
    repository.markCaptureDateRereadFailed("S1", "E2");
    repository.markCaptureDateRereadFailed("nope", "E2");
    auto states = app.read([](Database& db) {
        return db.fetchValues<std::int64_t>("SELECT captureDateRereadPending FROM master ORDER BY id");
    });
    EXPECT_EQ(states, (std::vector<std::int64_t>{2, 0}));
}

TEST_F(ExistingSourceRepositoryTest, ExternalIdsComeOnlyFromExistingRows) {
    addMaster(1, 1, "M1", "E1", "a.jpg");
    addVersion(1, 1, 1, "V1", "VE1");
    // A uuid without a row is skipped, so the result can be shorter than the input and must not be
    // matched to it by position.
    EXPECT_EQ(repository.getMastersExternalIds({"M1", "gone"}), (std::vector<std::string>{"E1"}));
    EXPECT_EQ(repository.getRepresentationsExternalIds({"V1", "gone"}), (std::vector<std::string>{"VE1"}));
}

namespace {

// Takes fractions of a second, which the cases need to place two edits within the same second.
Platform::Date at(double seconds) {
    return Platform::Date(std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(seconds)));
}

// The stored side of the comparison. Its path contains "b/..", so it equals the catalog's
// "/a/c.jpg" only after normalising, and the unchanged case fails if the paths are compared as
// plain text.
LastMasterEditAggregate recorded() {
    LastMasterEditAggregate r;
    r.externalId = "E";
    r.lastEditedDate = at(70.2);
    r.changeTag = 4;
    r.fullPath = "/a/b/../c.jpg";
    r.fsFolderId = 12;
    LastRepresentationEditAggregate v;
    v.externalId = "VE";
    v.masterExternalId = "E";
    v.lastEditedDate = at(80);
    r.lastRepresentationsEdits["VE"] = v;
    return r;
}

// The defaults describe a master that has not changed: 70.9 and the recorded 70.2 fall in the same
// second, 70, and the tag is 4 on both sides. An edit at 71.1 falls in the next second and counts
// as new.
CatalogMasterEditState catalogMaster(double edited = 70.9, std::string path = "/a/c.jpg", bool referenced = false) {
    return {"E", CatalogMasterEditState::Editable{at(edited), std::nullopt, 4, std::move(path), referenced}};
}

// The default matches the recorded version in id, master and date. Any other id stands for a
// version that was not there last time.
CatalogVersionEdit catalogVersion(const std::string& id = "VE") { return {id, "E", at(80), std::nullopt}; }

} // namespace

TEST(LastMasterEditAggregate, TellsWhenAMasterMustBeProcessedAgain) {
    struct Case {
        const char* name;
        CatalogMasterEditState master;
        std::vector<CatalogVersionEdit> versions;
        std::optional<std::int64_t> target;
        bool expected;
    };
    // The first case matches the record, with folder 12 as target. The next five change one thing
    // each, so a wrong answer points to one condition. The last has no edit state to compare, and
    // the master is then processed to be sure.
    std::vector<Case> cases = {
        {"unchanged within the same second", catalogMaster(), {catalogVersion()}, 12, false},
        {"edited one second later", catalogMaster(71.1), {catalogVersion()}, 12, true},
        {"target folder absent", catalogMaster(), {catalogVersion()}, std::nullopt, true},
        {"other target folder", catalogMaster(), {catalogVersion()}, 13, true},
        {"moved file", catalogMaster(70.5, "/a/d.jpg"), {catalogVersion()}, 12, true},
        {"unknown version", catalogMaster(), {catalogVersion("new")}, 12, true},
        {"no edit information", {"E", std::nullopt}, {}, 12, true},
    };
    auto stored = recorded();
    for (const auto& c : cases)
        EXPECT_EQ(stored.needsProcessing(c.master, c.versions, c.target), c.expected) << c.name;

    auto unfiled = recorded();
    // With no recorded folder and no target, the two folder values agree, so a difference between
    // the calls below can come from the referenced flag alone.
    unfiled.fsFolderId.reset();
    EXPECT_TRUE(unfiled.needsProcessing(catalogMaster(70.5, "/a/c.jpg", true), {}, std::nullopt))
        << "a referenced master without a recorded folder";
    // The record still holds version "VE" while the catalog lists none. A version that has gone
    // from the list does not by itself cause processing, unlike an unknown one.
    EXPECT_FALSE(unfiled.needsProcessing(catalogMaster(70.5, "/a/c.jpg", false), {}, std::nullopt));
}
