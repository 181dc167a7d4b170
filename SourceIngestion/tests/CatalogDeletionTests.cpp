/*
 * Tests the deletion of catalog versions layer by layer: the rule that picks master files still on
 * disk, the JSON form of the messages, the database repository, the handler that moves files to a
 * trash folder, the saga that totals the outcome over the sources, and the whole chain. The
 * handler tests work on real files in a temporary directory behind a fake catalog helper. The saga
 * tests replace repository, reader and handler, so they check just the saga's decisions. The last
 * test ingests a folder, schedules one command and follows it through the queue to the files, the
 * trash state and the master table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "FakeCatalogHelper.h"
#include "IngestedFolderRig.h"
#include "IngestionHandlerFakes.h"
#include "MigratedAppDatabase.h"
#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionCheck.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionMessages.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRepository.h"
#include "SourceIngestion/CatalogDeletion/CommandHandler/CatalogDeletionCommandHandler.h"
#include "SourceIngestion/CatalogDeletion/Saga/CatalogDeletionSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;
using Check = CatalogDeletionCheck;
using Platform::JSON;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

} // namespace

// An input row holds a version, the number of its master, the master's path and the version total
// of that master. A master qualifies once the rows given for it reach the total: two rows against
// 3 give nothing, three rows against 3 report all three versions.
TEST(CatalogDeletionCheck, AMasterFileCountsOnlyWhenEveryVersionOfItIsDeleted) {
    struct Row {
        std::string name;
        std::vector<Check::VersionFile> input;
        bool onDisk;
        Pairs expected;
        // How often the disk is asked. Two of three versions expect 0, so the totals are compared
        // before any file is looked at. Three versions sharing /m1 expect 3, one question per
        // version and not one per master.
        int checks;
    };
    // The last two rows pin the edges. Version A without a path still helps master 2 reach its
    // total of 2, but only B can be checked and reported. A total of 0 with one row given still
    // qualifies, so the comparison cannot be strict equality.
    const std::vector<Row> rows{
        {"nothing", {}, true, {}, 0},
        {"two of three versions", {{"A", 1, "/m1", 3}, {"B", 1, "/m1", 3}}, true, {}, 0},
        {"all three, still there",
         {{"A", 1, "/m1", 3}, {"B", 1, "/m1", 3}, {"C", 1, "/m1", 3}},
         true,
         {{"A", "/m1"}, {"B", "/m1"}, {"C", "/m1"}},
         3},
        {"all three, gone", {{"A", 1, "/m1", 3}, {"B", 1, "/m1", 3}, {"C", 1, "/m1", 3}}, false, {}, 3},
        {"no path still counts", {{"A", 2, std::nullopt, 2}, {"B", 2, "/m2", 2}}, true, {{"B", "/m2"}}, 1},
        {"a count of zero", {{"A", 3, "/m3", 0}}, true, {{"A", "/m3"}}, 1},
    };
    for (const auto& row : rows) {
        int checks = 0;
        // Stands in for the disk and gives the same answer for each path, which lets one flag per
        // row decide between present and gone.
        auto result = Check::filesStillOnDisk(row.input, [&](const std::string&) {
            ++checks;
            return row.onDisk;
        });
        EXPECT_EQ(result, row.expected) << row.name;
        EXPECT_EQ(checks, row.checks) << row.name;
    }
}

// The key versionsUuiIds is part of the stored format, odd spelling included, so renaming it would
// make stored commands unreadable.
TEST(CatalogDeletionMessages, KeysAreSpelledAsStoredAndEveryDeletionIsInOneSession) {
    ApplyVersionsDeletionCommand command({"V1", "V2"}, std::string("CMD"));
    JSON json = command;
    // The whole object is compared, so an extra key would fail here. The session is not written to
    // the JSON; the decoded command below gets it back from the type itself.
    EXPECT_EQ(json, JSON::parse(R"({"uuid":"CMD","versionsUuiIds":["V1","V2"]})"));
    auto back = json.get<ApplyVersionsDeletionCommand>();
    EXPECT_EQ(back.versionsUuiIds, command.versionsUuiIds);
    EXPECT_EQ(back.sessionUuid, "PROPAGATING_DELETION_GLOBAL");
    EXPECT_EQ(ApplyVersionsDeletionCommand({"other"}).sessionUuid, "PROPAGATING_DELETION_GLOBAL");
    // The uuid is present here, so what makes decoding throw is the missing versionsUuiIds key. A
    // misspelled payload must not turn into a command with an empty list.
    EXPECT_THROW(JSON::parse(R"({"uuid":"CMD","versionsUuids":["V1"]})").get<ApplyVersionsDeletionCommand>(),
                 std::exception);

    // An event without results still writes its empty map, its zero and its empty list; no key is
    // left out.
    CatalogVersionsDeletedSuccessEvent none;
    EXPECT_EQ(JSON(none), JSON::parse(R"({"mastersUuidsBysourceUuid":{},"failedVersionsCount":0,"failedSourcesNames":[]})"));
    CatalogVersionsDeletedSuccessEvent some({{"SRC", {"M1", "M2"}}}, 2, {"Trip"});
    auto decoded = JSON(some).get<CatalogVersionsDeletedSuccessEvent>();
    EXPECT_EQ(decoded.mastersUuidsBysourceUuid, some.mastersUuidsBysourceUuid);
    EXPECT_EQ(decoded.sessionUuid, "PROPAGATING_DELETION_GLOBAL");

    Persistence::Source source;
    source.setInternalUuid("SRC");
    // The four lists share one type, so swapping two of them would still compile. They run
    // versions then masters, each as uuids followed by external ids, and the distinct values make
    // a mix-up visible in the checks below.
    SourceDeletionAggregate a(source, {"V"}, {"VE"}, {"M"}, {"ME"});
    EXPECT_EQ(a, JSON(a).get<SourceDeletionAggregate>());
    EXPECT_EQ(a.id(), "SRC");
    EXPECT_EQ(JSON(a).at("mastersUuids"), JSON::array({"M"}));
}

// MARK: The repository

namespace {

// Seeds a migrated app database with one volume, two sources and one location, next to a separate
// annotation database that holds the trash state. Source 1 has S1 as name, internal uuid and
// external id, and source 2 has S2, so expected values can be read off the numbers.
struct RepositoryFixture : ::testing::Test {
    MigratedAppDatabase app;
    AnnotationDatabase userData;
    QuilloTest::TempDir files;
    // One entry for each call of the search callback, which lets a test tell a call with an empty
    // list from no call at all.
    std::vector<std::vector<std::pair<std::int64_t, bool>>> flagCalls;

    void SetUp() override {
        // The volume's URL is the temporary folder and location 1 is lib below it. A located
        // master stored as three.jpg therefore resolves to lib/three.jpg in that folder, where a
        // test can create the file or leave it missing.
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', ?, 2, 0)",
                    arguments("file://" + files.path().string() + "/"));
        for (int id : {1, 2})
            app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                        "lastIngestionStatus) VALUES (?, ?, 1, ?, 5, 1, ?, ?, 0)",
                        arguments(std::int64_t(id), "S" + std::to_string(id), "file:///s" + std::to_string(id) + "/",
                                  "S" + std::to_string(id), "S" + std::to_string(id)));
        app.execute("INSERT INTO pathLocation (id, volumeId, relativePath, uuid) VALUES (1, 1, 'lib', 'LOC')");
        std::filesystem::create_directories(files.path() / "lib");
    }
    // Master 1 becomes M1 with external id ME1, on volume 1. With located set to false the
    // location is null, and the path has no folder to be resolved against.
    void master(std::int64_t id, std::int64_t source, const std::string& path, bool located = true) {
        app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
                    "status, mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                    "VALUES (?, ?, 1, ?, ?, ?, ?, 0, 0, 1, 1, 1, 1)",
                    arguments(id, source, "M" + std::to_string(id), "ME" + std::to_string(id), path,
                              located ? std::optional<std::int64_t>(1) : std::nullopt));
    }
    // The external id is the uuid with an E appended, so V1 is stored with V1E and the two kinds
    // of id cannot be confused in an expectation.
    void version(const std::string& uuid, std::int64_t masterId, std::int64_t source) {
        app.execute("INSERT INTO representation (masterId, sourceId, internalUuid, externalId, changeTag, type, "
                    "pixelWidth, pixelHeight) VALUES (?, ?, ?, ?, 3, 0, 1, 1)",
                    arguments(masterId, source, uuid, uuid + "E"));
    }
    // Each call builds a new repository over the same two connections, so state carries over
    // between calls through the databases. Without withFastSearch the callback stays an empty
    // function, and the repository has to work without one.
    std::shared_ptr<GRDBCatalogDeletionRepository> repository(bool withFastSearch = false) {
        GRDBCatalogDeletionRepository::FastSearchTrashFlags flags;
        if (withFastSearch)
            flags = [this](const std::vector<std::pair<std::int64_t, bool>>& f) { flagCalls.push_back(f); };
        return std::make_shared<GRDBCatalogDeletionRepository>(app.connection, userData.connection, flags);
    }
};

} // namespace

TEST_F(RepositoryFixture, GroupsTheVersionsBySourceWithTheirCatalogIds) {
    master(1, 1, "a.jpg");
    master(2, 2, "b.jpg");
    version("V1", 1, 1);
    version("V2", 2, 2);
    version("V3", 1, 1);
    // NOPE matches no row and is expected to drop out silently, without an error or an aggregate
    // of its own.
    auto aggregates = repository()->sourceDeletionAggregates({"V1", "V2", "V3", "NOPE"});
    ASSERT_EQ(aggregates.size(), 2u);
    // The aggregates are keyed by source uuid because their order is not part of what is tested.
    // The size check above comes first, since the subscript below would quietly create an empty
    // aggregate for a missing source.
    std::map<std::string, SourceDeletionAggregate> bySource;
    for (const auto& a : aggregates)
        bySource[a.source.internalUuid()] = a;
    EXPECT_EQ(bySource["S1"].versionsUuids, (std::vector<std::string>{"V1", "V3"}));
    EXPECT_EQ(bySource["S1"].versionsExternalIds, (std::vector<std::string>{"V1E", "V3E"}));
    EXPECT_EQ(bySource["S1"].mastersUuids, (std::vector<std::string>{"M1"})) << "one row per master";
    EXPECT_EQ(bySource["S2"].mastersExternalIds, (std::vector<std::string>{"ME2"}));
    EXPECT_TRUE(repository()->sourceDeletionAggregates({}).empty());
}

// Master 1 has three versions and a real file, master 2 has one version and no file, and master 3
// has no location. Each of them reaches a different outcome from the same query.
TEST_F(RepositoryFixture, ReportsAMasterFileOnlyWhenAllItsVersionsGoAndTheFileIsStillThere) {
    master(1, 1, "three.jpg");
    for (const char* v : {"A", "B", "C"})
        version(v, 1, 1);
    master(2, 1, "gone.jpg");
    version("D", 2, 1);
    master(3, 1, "unlocated.jpg", false);
    version("E", 3, 1);
    // Only this file is created. D is the sole version of gone.jpg and so meets the version rule,
    // yet it is not reported because its file is missing.
    std::ofstream(files.path() / "lib" / "three.jpg") << "x";
    const auto three = (files.path() / "lib" / "three.jpg").string();

    // A and B are two of the three versions of three.jpg; C would still need the file, so nothing
    // is reported although the file exists.
    EXPECT_TRUE(repository()->versionsWithMasterFileStillOnDisk({"A", "B"}).empty());
    EXPECT_EQ(repository()->versionsWithMasterFileStillOnDisk({"A", "B", "C", "D"}),
              (Pairs{{"A", three}, {"B", three}, {"C", three}}));
    EXPECT_TRUE(repository()->versionsWithMasterFileStillOnDisk({}).empty());
    // Without a location the stored path is taken as it is.
    auto withSeam = std::make_shared<GRDBCatalogDeletionRepository>(app.connection, userData.connection, nullptr,
                                                                    [](const std::string& p) { return p == "unlocated.jpg"; });
    // The lambda passed as the last argument replaces the disk lookup and accepts the bare name
    // alone. E being reported thus shows that no volume or folder was put in front of the stored
    // path.
    EXPECT_EQ(withSeam->versionsWithMasterFileStillOnDisk({"E"}), (Pairs{{"E", "unlocated.jpg"}}));
}

// The trash state lives in the annotation database and the search rows are reached through the
// callback, so both have to be changed for the same versions. V2 shares its master with V1 and
// must still stay trashed.
TEST_F(RepositoryFixture, ClearsTheTrashStateOfTheGivenVersionsAndTheirSearchRows) {
    master(1, 1, "a.jpg");
    version("V1", 1, 1);
    version("V2", 1, 1);
    userData.trash("V1");
    userData.trash("V2");
    repository(true)->clearTrashState({"V1"});
    EXPECT_EQ(userData.rows(), (std::vector<std::pair<std::string, bool>>{{"V1", false}, {"V2", true}}));
    ASSERT_EQ(flagCalls.size(), 1u);
    ASSERT_EQ(flagCalls[0].size(), 1u);
    // The flag handed to the search side is the new state, false, matching the row V1 now has in
    // the annotation database.
    EXPECT_FALSE(flagCalls[0][0].second);
    repository(true)->clearTrashState({});
    EXPECT_EQ(flagCalls.size(), 1u) << "an empty list touches nothing";
}

// MARK: The handler

namespace {

// A master definition with a fixed uuid and path. The path is passed on as given, neither
// normalised nor checked, so a test can hand the handler a path that leads out of the catalog.
class Located : public CatalogKit::MasterDefinition {
public:
    Located(std::string uuid, std::string path) : uuid_(std::move(uuid)), path_(std::move(path)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return path_; }

private:
    std::string uuid_;
    std::string path_;
};

// Ties a version to its master through masterUuid and repeats the master's path, so a version can
// be followed to its file without another lookup.
class LocatedVersion : public CatalogKit::VersionDefinition {
public:
    LocatedVersion(std::string uuid, std::string master, std::string path)
        : uuid_(std::move(uuid)), master_(std::move(master)), path_(std::move(path)) {}
    std::string uuid() const override { return uuid_; }
    std::string masterUuid() const override { return master_; }
    std::optional<std::string> masterPath() const override { return path_; }

private:
    std::string uuid_, master_, path_;
};

// A folder catalog whose masters sit at the given paths, with the versions
// given for some of them.
class FolderHelper final : public FakeCatalogHelper {
public:
    // paths maps master uuid to file path, and versions maps master uuid to version uuids. A
    // master listed in versions must also be in paths, because the lookups below use at(), which
    // throws for a missing key.
    FolderHelper(std::filesystem::path url, std::map<std::string, std::string> paths,
                 std::map<std::string, std::vector<std::string>> versions = {})
        : FakeCatalogHelper(std::move(url)), paths_(std::move(paths)), versions_(std::move(versions)) {
        // The handler fixture picks its automator by catalog type; this value leads to the one
        // that works on plain files.
        type = CatalogKit::CatalogType::fileSystem();
    }
    // An unknown uuid gives null and not a master with an empty path.
    MasterDefinitionPtr master(const std::string& uuid) override {
        auto it = paths_.find(uuid);
        return it == paths_.end() ? nullptr : std::make_shared<Located>(uuid, it->second);
    }
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master) override {
        auto it = versions_.find(master.uuid());
        // No entry means that the versions are unknown, which differs from an empty list. The test
        // with masters A, B and C passes no versions at all, and a.jpg is still moved, so an
        // unknown list does not hold a file back.
        if (it == versions_.end())
            return std::nullopt;
        std::vector<VersionDefinitionPtr> out;
        for (const auto& id : it->second)
            out.push_back(std::make_shared<LocatedVersion>(id, master.uuid(), paths_.at(master.uuid())));
        return out;
    }
    VersionDefinitionPtr version(const std::string& uuid) override {
        // Searches the lists of all masters, since a version uuid alone does not tell its master.
        // If two masters listed the same uuid, the first in key order would win.
        for (const auto& [master, ids] : versions_)
            if (std::find(ids.begin(), ids.end(), uuid) != ids.end())
                return std::make_shared<LocatedVersion>(uuid, master, paths_.at(master));
        return nullptr;
    }

private:
    std::map<std::string, std::string> paths_;
    std::map<std::string, std::vector<std::string>> versions_;
};

// Places the catalog folder, a folder outside it and a private trash side by side in one temporary
// directory. A test puts files there, caches a reader with open() and then runs the handler.
struct HandlerFixture : ::testing::Test {
    QuilloTest::TempDir dir;
    // These paths are built from dir, so dir has to stay declared before them: members are
    // initialised in the order of their declaration.
    std::filesystem::path root = dir.path() / "Trip";
    std::filesystem::path outside = dir.path() / "Elsewhere";
    std::filesystem::path trashFolder = dir.path() / "Trash";
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    std::string url;

    void SetUp() override {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
        // The same string is the key of the cached reader and the catalog URL in the commands. If
        // the two differed, for instance by the trailing slash, the lookup could miss.
        url = "file://" + root.string() + "/";
    }
    // Sends files to a folder of the test, so that a run leaves the user's own trash alone and the
    // moved files can be counted.
    Platform::Trash trash() { return folderTrash(trashFolder); }
    // Swaps in an automator bound to the test's trash for file system catalogs and leaves other
    // types to defaultAutomator, so the tests for other applications exercise the real choice.
    CatalogDeletionCommandHandler handler() {
        CatalogDeletionCommandHandler h(readers, [this](const CatalogKit::CatalogType& kind, const std::string& path,
                                                        const std::string& catalogUrl) {
            if (kind == CatalogKit::CatalogType::fileSystem())
                return std::shared_ptr<CatalogKit::CatalogAutomator>(
                    std::make_shared<CatalogKit::FinderCatalogAutomator>(path, trash()));
            return CatalogDeletionCommandHandler::defaultAutomator(kind, path, catalogUrl);
        });
        // The bus records the names of published events; without it a test could see the returned
        // result but not what was announced.
        h.eventPublisherDelegate = bus;
        return h;
    }
    // Has to run before the handler is executed; with no reader cached for the URL the command
    // fails with noCachedCatalogHelper.
    void open(std::shared_ptr<CatalogKit::CatalogHelper> helper) {
        readers->setCatalogReader(url, CatalogReader::make(std::move(helper)));
    }
    std::size_t trashedCount() {
        std::error_code ec;
        // The files subfolder may not exist before the first move, and iterating over a missing
        // directory would throw, so that case is answered with 0.
        if (!std::filesystem::exists(trashFolder / "files", ec))
            return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(trashFolder / "files"),
                                                      std::filesystem::directory_iterator()));
    }
};

} // namespace

// Whether a path counts as inside the root must be decided after resolving it, as both refused
// files have a path that starts with the root.
TEST_F(HandlerFixture, AFolderCatalogMovesOnlyFilesInsideItsRootToTheTrash) {
    std::ofstream(root / "a.jpg") << "a";
    std::ofstream(outside / "b.jpg") << "b";
    std::ofstream(outside / "c.jpg") << "c";
    // The link lies in the root but its target does not. The checks below expect both the link and
    // the target to stay where they are.
    std::filesystem::create_symlink(outside / "c.jpg", root / "link.jpg");
    // B's path begins with the root and then climbs out through the parent folder, so a plain
    // comparison of the leading text would accept it.
    open(std::make_shared<FolderHelper>(root, std::map<std::string, std::string>{
                                                  {"A", (root / "a.jpg").string()},
                                                  {"B", (root / ".." / "Elsewhere" / "b.jpg").string()},
                                                  {"C", (root / "link.jpg").string()}}));
    auto result = handler().execute(PropagateCatalogDeletionCommand(url, "SRC", {"A", "B", "C"}, {}, true));
    // Refused files are counted in the event and do not fail the command: one file moved and two
    // refused is still a success, with counts of 1 and 2.
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    EXPECT_EQ(result.successEvent()->numberOfDeletedVersion, 1);
    EXPECT_EQ(result.successEvent()->numberOfFailure, 2) << "a path escaping the root and a link out of it";
    EXPECT_FALSE(std::filesystem::exists(root / "a.jpg"));
    EXPECT_EQ(trashedCount(), 1u) << "moved to the Trash, not deleted";
    EXPECT_TRUE(std::filesystem::exists(outside / "b.jpg"));
    EXPECT_TRUE(std::filesystem::exists(outside / "c.jpg"));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "link.jpg"));
    EXPECT_EQ(bus->names, (std::vector<std::string>{"QuilloSourceIngestion.CatalogDeletionPropagatedSuccessEvent"}));
}

// Master A backs versions A1 and A2. Deleting A1 alone leaves A2 in need of the file; deleting
// both frees it.
TEST_F(HandlerFixture, AMasterFileThatStillBacksAnotherVersionStays) {
    std::ofstream(root / "a.jpg") << "a";
    struct Row {
        std::vector<std::string> versions;
        bool fileStays;
    };
    // The order of the rows matters. The file is written once before the loop, and the second row
    // moves it away, so the row that expects it to stay has to run first.
    for (const auto& row : std::vector<Row>{{{"A1"}, true}, {{"A1", "A2"}, false}}) {
        open(std::make_shared<FolderHelper>(root, std::map<std::string, std::string>{{"A", (root / "a.jpg").string()}},
                                            std::map<std::string, std::vector<std::string>>{{"A", {"A1", "A2"}}}));
        auto result = handler().execute(PropagateCatalogDeletionCommand(url, "SRC", {"A"}, row.versions, true));
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(std::filesystem::exists(root / "a.jpg"), row.fileStays) << row.versions.size() << " version(s)";
    }
    // Counted over both rounds: none from the first and one from the second.
    EXPECT_EQ(trashedCount(), 1u);
}

TEST_F(HandlerFixture, KeepingTheMasterFilesLeavesAFolderUntouched) {
    std::ofstream(root / "a.jpg") << "a";
    open(std::make_shared<FolderHelper>(root, std::map<std::string, std::string>{{"A", (root / "a.jpg").string()}}));
    // The last argument is deleteMasterFile. With false the command succeeds although nothing was
    // moved, even though master and version are both named.
    auto result = handler().execute(PropagateCatalogDeletionCommand(url, "SRC", {"A"}, {"A"}, false));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(std::filesystem::exists(root / "a.jpg"));
    EXPECT_EQ(trashedCount(), 0u);
}

TEST_F(HandlerFixture, OtherApplicationsAndMissingReadersFailWithoutThrowing) {
    // open() was not called, so the cache is empty. The problem comes back as a failed result,
    // which lets callers handle it like the other failures.
    auto result = handler().execute(PropagateCatalogDeletionCommand(url, "SRC", {"A"}, {}, true));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("noCachedCatalogHelper"), std::string::npos);

    auto lightroom = std::make_shared<FakeCatalogHelper>(root);
    lightroom->type = CatalogKit::CatalogType::lightroom();
    // The catalog file exists, so the expected error speaks of the application not being supported
    // and not of a missing file.
    std::ofstream(dir.path() / "Catalog.lrcat") << "x";
    const std::string catalogUrl = "file://" + (dir.path() / "Catalog.lrcat").string();
    readers->setCatalogReader(catalogUrl, CatalogReader::make(lightroom));
    result = handler().execute(PropagateCatalogDeletionCommand(catalogUrl, "SRC", {"A"}, {"V"}, true));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("not supported on this system"), std::string::npos)
        << result.failureEvent()->error;

    auto luminar = std::make_shared<FakeCatalogHelper>(root);
    luminar->type = CatalogKit::CatalogType::luminarNeo();
    readers->setCatalogReader(url, CatalogReader::make(luminar));
    // Both id lists are empty and the command still fails. The refusal thus depends on the kind of
    // catalog and not on whether there is anything to delete.
    result = handler().execute(PropagateCatalogDeletionCommand(url, "SRC", {}, {}, true));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.failureEvent()->error, "NotImplemented");
}

// MARK: The saga

namespace {

// Returns what the test prepared and ignores the uuids it is asked for. In the saga tests the
// aggregates therefore decide which versions are processed, and the list inside the command can be
// shorter.
class FakeRepository final : public CatalogDeletionRepository {
public:
    std::vector<SourceDeletionAggregate> sourceDeletionAggregates(const std::vector<std::string>&) override {
        // Only this method honours the flag, so the error strikes while the saga is finding out
        // what to delete.
        if (fail)
            throw std::runtime_error("database closed");
        return aggregates;
    }
    void clearTrashState(const std::vector<std::string>& uuids) override { cleared.push_back(uuids); }
    Pairs versionsWithMasterFileStillOnDisk(const std::vector<std::string>&) override { return still; }
    std::vector<SourceDeletionAggregate> aggregates;
    Pairs still;
    // Keeps one list per call, so a test sees both which versions were cleared and how the calls
    // were split.
    std::vector<std::vector<std::string>> cleared;
    bool fail = false;
};

Persistence::Source sourceNamed(const std::string& name, Persistence::SourceType type,
                                Persistence::SourceSubType subType = Persistence::SourceSubType::UserSource) {
    Persistence::Source s;
    s.name = name;
    s.type = type;
    s.sourceSubType = subType;
    s.url = "file:///" + name + "/";
    s.setInternalUuid("U-" + name);
    return s;
}

// Wires a saga to recorders and fakes. Its counters and lists belong to the fixture and not to the
// saga, so they keep growing when a test runs several sagas unless the test resets them.
struct SagaFixture2 : ::testing::Test {
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    std::vector<PropagateCatalogDeletionCommand> propagated;
    // Optional reply to a propagated command. When it is empty, the command is answered with a
    // success of one deleted version and no failure.
    std::function<CatalogDeletionCommandHandler::Result(const PropagateCatalogDeletionCommand&)> answer;
    int sleeps = 0;
    std::function<void()> onSleep;

    std::shared_ptr<CatalogDeletionSaga> saga() {
        CatalogDeletionSagaDependencies d;
        d.catalogReaderCache = readers;
        // Stores the reader in the shared cache as well as returning it. Otherwise the checks that
        // the saga released the reader would pass without one ever having been there.
        d.obtainReader = [this](const Persistence::Source& s, const std::vector<std::string>&) {
            auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/x"));
            readers->setCatalogReader(s.url, reader);
            return reader;
        };
        d.propagate = [this](const PropagateCatalogDeletionCommand& c) {
            propagated.push_back(c);
            if (answer)
                return answer(c);
            return CatalogDeletionCommandHandler::Result::success(
                CatalogDeletionPropagatedSuccessEvent(c.catalogUrl, c.sourceUuid, 1, 0));
        };
        d.catalogDeletionRepository = repository;
        // Counts instead of waiting, so the busy test takes no real time. The counter is raised
        // before onSleep runs, so the hook sees the number of the current sleep, starting at 1.
        d.sleep = [this](std::chrono::nanoseconds) {
            ++sleeps;
            if (onSleep)
                onSleep();
        };
        auto s = std::make_shared<CatalogDeletionSaga>(std::move(d));
        s->eventPublisherDelegate = bus;
        return s;
    }
};

} // namespace

// Five versions with V2 and V4 still on disk give a failed count of 2 and one clearing call for
// the other three.
TEST_F(SagaFixture2, AFolderSourceCountsTheFilesLeftOnDiskAndClearsTheRest) {
    auto trip = sourceNamed("Trip", Persistence::SourceType::Finder);
    repository->aggregates = {SourceDeletionAggregate(trip, {"V1", "V2", "V3", "V4", "V5"}, {}, {"M1"}, {"ME1"})};
    repository->still = {{"V2", "/Trip/b.jpg"}, {"V4", "/Trip/d.jpg"}};
    auto result = saga()->execute(ApplyVersionsDeletionCommand({"V1"}));
    ASSERT_TRUE(result.isSuccess());
    const auto event = *result.successEvent();
    // The handler's answer reported no failure, so this 2 comes from the files the repository
    // still finds on disk.
    EXPECT_EQ(event.failedVersionsCount, 2);
    EXPECT_EQ(event.failedSourcesNames, (std::vector<std::string>{"Trip"}));
    // The masters are listed although part of the source failed, and the source appears among the
    // failed names at the same time.
    EXPECT_EQ(event.mastersUuidsBysourceUuid.at("U-Trip"), (std::vector<std::string>{"M1"}));
    EXPECT_EQ(repository->cleared, (std::vector<std::vector<std::string>>{{"V1", "V3", "V5"}}));
    EXPECT_FALSE(readers->catalogReader(trip.url)) << "the reader is released";
    EXPECT_TRUE(propagated.front().deleteMasterFile);
    EXPECT_EQ(bus->names, (std::vector<std::string>{"QuilloSourceIngestion.CatalogVersionsDeletedSuccessEvent"}));
}

// One source fails while the other goes through, which shows that sources are handled
// independently. Trip's two versions are counted as failed and stay trashed, and its masters are
// left out of the event.
TEST_F(SagaFixture2, AFailedSourceCountsAllItsVersionsAndKeepsTheirTrashState) {
    auto trip = sourceNamed("Trip", Persistence::SourceType::Finder);
    auto managed = sourceNamed("Managed", Persistence::SourceType::Finder, Persistence::SourceSubType::HiddenManagedSource);
    repository->aggregates = {SourceDeletionAggregate(trip, {"V1", "V2"}, {}, {"M1"}, {}),
                              SourceDeletionAggregate(managed, {"V3"}, {}, {"M3"}, {})};
    answer = [](const PropagateCatalogDeletionCommand& c) {
        if (c.sourceUuid == "U-Trip")
            return CatalogDeletionCommandHandler::Result::failure(
                CatalogDeletionPropagatedFailedEvent(c.catalogUrl, c.sourceUuid, "NotImplemented"));
        return CatalogDeletionCommandHandler::Result::success(
            CatalogDeletionPropagatedSuccessEvent(c.catalogUrl, c.sourceUuid, 1, 0));
    };
    auto result = saga()->execute(ApplyVersionsDeletionCommand({"V1"}));
    // A source that could not be handled is reported inside a success event; the command as a
    // whole does not fail because of it.
    ASSERT_TRUE(result.isSuccess());
    const auto event = *result.successEvent();
    EXPECT_EQ(event.failedVersionsCount, 2);
    EXPECT_EQ(event.failedSourcesNames, (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(event.mastersUuidsBysourceUuid.count("U-Trip"), 0u);
    EXPECT_EQ(event.mastersUuidsBysourceUuid.count("U-Managed"), 1u);
    EXPECT_EQ(repository->cleared, (std::vector<std::vector<std::string>>{{"V3"}})) << "only the managed source's";
    EXPECT_FALSE(readers->catalogReader(trip.url)) << "released after a failure too";
    // The managed source has the sub type HiddenManagedSource and must be propagated with
    // deleteMasterFile false, while the user's own source gets true.
    for (const auto& c : propagated)
        EXPECT_EQ(c.deleteMasterFile, c.sourceUuid != "U-Managed") << c.sourceUuid;
}

TEST_F(SagaFixture2, ABusySourceIsWaitedForThenGivenUp) {
    auto trip = sourceNamed("Trip", Persistence::SourceType::Finder);
    repository->aggregates = {SourceDeletionAggregate(trip, {"V1"}, {}, {"M1"}, {})};
    // A reader already in the cache under the source's URL is what makes the source busy.
    readers->setCatalogReader(trip.url, CatalogReader::make(std::make_shared<FakeCatalogHelper>("/x")));
    // Free at the fourth check.
    onSleep = [&] {
        // Released during the third sleep: checks one to three find the source busy, each followed
        // by a sleep, and the fourth finds it free.
        if (sleeps == 3)
            readers->releaseCatalogReader(trip.url);
    };
    ASSERT_TRUE(saga()->execute(ApplyVersionsDeletionCommand({"V1"})).isSuccess());
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(propagated.size(), 1u);

    // The second half uses the same recorders, so they are reset first. With no hook set, nobody
    // frees the source this time.
    sleeps = 0;
    onSleep = nullptr;
    propagated.clear();
    // Needed again because the reader from the first half has been released.
    readers->setCatalogReader(trip.url, CatalogReader::make(std::make_shared<FakeCatalogHelper>("/x")));
    auto result = saga()->execute(ApplyVersionsDeletionCommand({"V1"}));
    ASSERT_TRUE(result.isSuccess());
    // The saga sleeps once per allowed check and then gives up. Nothing is propagated, and the
    // single version of the source counts as failed.
    EXPECT_EQ(sleeps, CatalogDeletionSaga::kBusyChecks);
    EXPECT_TRUE(propagated.empty());
    EXPECT_EQ(result.successEvent()->failedVersionsCount, 1);
    EXPECT_TRUE(readers->catalogReader(trip.url)) << "a reader the saga did not take stays";
}

// If the list of deletions cannot be read, there is no source to blame, so the command itself
// fails, unlike a failure in one source.
TEST_F(SagaFixture2, AnUnreadableTrashFailsTheWholeCommand) {
    repository->fail = true;
    auto result = saga()->execute(ApplyVersionsDeletionCommand({"V1"}));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("database closed"), std::string::npos);
    // Checked before the second command runs, because the bus would then hold the name of that
    // event too.
    EXPECT_EQ(bus->names, (std::vector<std::string>{"QuilloSourceIngestion.CatalogVersionsDeletedFailedEvent"}));
    repository->fail = false;
    // No aggregates were prepared either, so an empty command ends as a success with an empty map.
    result = saga()->execute(ApplyVersionsDeletionCommand(std::vector<std::string>{}));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.successEvent()->mastersUuidsBysourceUuid.empty());
}

// MARK: End to end

namespace {

using DeletionRoad = IngestedFolderRig;

} // namespace

// Runs the real parts together: trash three versions, delete two of them by a scheduled command,
// then process the affected masters again.
TEST_F(DeletionRoad, EmptyingTheTrashMovesTheFilesOfAnIngestedFolderToTheTrashAndClearsTheirState) {
    ingest();
    // The value is dereferenced straight away, so each name must belong to an ingested master.
    // masterPath is matched by the bare file name although the files lie in subfolders such as
    // Day1.
    auto versionsOf = [&](const std::vector<std::string>& names) {
        return app.read([&](Database& db) {
            std::vector<std::string> uuids;
            for (const auto& name : names)
                uuids.push_back(*db.fetchValue<std::string>(
                    "SELECT r.internalUuid FROM representation r JOIN master m ON m.id = r.masterId "
                    "WHERE m.masterPath = ?",
                    arguments(name)));
            return uuids;
        });
    };
    const auto trashed = versionsOf({"a.jpg", "b.jpg"});
    const auto kept = versionsOf({"c.jpg"});
    for (const auto& uuid : trashed)
        userData.trash(uuid);
    // c.jpg is trashed too but left out of the command, so its file and its trash state must both
    // survive.
    userData.trash(kept.front());

    ApplyVersionsDeletionCommand command(trashed);
    scheduler->schedule(command);
    ASSERT_TRUE(drain());
    // The message is found by the command's own uuid. Its output is the saga's result event as
    // JSON, which is decoded below.
    auto done = queue->message(command.uuid);
    ASSERT_TRUE(done && done->status == MessageStatus::done && done->output)
        << (done ? done->output.value_or("") : "no message");
    auto event = JSON::parse(*done->output).get<CatalogVersionsDeletedSuccessEvent>();
    EXPECT_EQ(event.failedVersionsCount, 0);
    ASSERT_EQ(event.mastersUuidsBysourceUuid.count(source.internalUuid()), 1u);
    EXPECT_EQ(event.mastersUuidsBysourceUuid.at(source.internalUuid()).size(), 2u);

    EXPECT_FALSE(std::filesystem::exists(root / "Day1" / "a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(root / "Day1" / "b.jpg"));
    EXPECT_TRUE(std::filesystem::exists(root / "Day1" / "c.jpg"));
    std::vector<std::string> inTrash;
    for (const auto& entry : std::filesystem::directory_iterator(trashDir.path() / "files"))
        inTrash.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(inTrash.begin(), inTrash.end());
    EXPECT_EQ(inTrash, (std::vector<std::string>{"a.jpg", "b.jpg"}));

    std::vector<std::pair<std::string, bool>> expected{{trashed[0], false}, {trashed[1], false}, {kept[0], true}};
    // The uuids are known only at run time, so the expected rows are sorted by uuid to line up
    // with those read back.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(userData.rows(), expected);
    EXPECT_FALSE(container->resolve<CatalogReaderCache>()->catalogReader(source.url)) << "the reader is released";

    // The interface then has the masters concerned processed again: their rows go.
    auto outcome = pass(ProcessingMode::MasterSubset(event.mastersUuidsBysourceUuid.at(source.internalUuid())));
    ASSERT_TRUE(outcome);
    // a.jpg and b.jpg have left the table. c.jpg keeps its row although its version is still
    // marked as trashed, as its file was not moved.
    const std::vector<std::pair<std::string, std::int64_t>> remaining{
        {"Day1/c.jpg", 1}, {"Day2/d.jpg", 1}, {"Day2/e.jpg", 1}, {"Day2/tiny.jpg", 1}};
    EXPECT_EQ(masterTable(), remaining);
}
