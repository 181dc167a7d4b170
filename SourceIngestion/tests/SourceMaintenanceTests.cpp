/*
 * Exercises removal of a source and the repair of its leftovers, from the SQL repository up to the
 * command handlers. Most tests fill a migrated database with two matching sources, act on one and
 * check that the other keeps its rows. A clean-up command looks up the source by uuid, removes its
 * rows in one transaction, then its media folders and search entries, and publishes a success or
 * failure event. The row removal decides the outcome: if it fails, the folders are not touched,
 * while later failures of folders or search purge do not undo it. Small recording doubles show
 * which calls were made and can be told to throw.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "MaintenanceFixtures.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceRepository.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceService.h"
#include "SourceIngestion/Maintenance/Application/SourceMediaFolders.h"
#include "SourceIngestion/Maintenance/Application/QuilloCatalogMaintenanceService.h"
#include "SourceIngestion/Maintenance/CommandHandlers/CleanupSourceCommandHandler.h"
#include "SourceIngestion/Maintenance/CommandHandlers/MaintenanceCommandHandlers.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;
namespace fs = std::filesystem;

namespace {

// Reads the row afresh, so a repeated clean-up gets the source as it now stands. The id must
// exist, since the result is dereferenced unchecked.
Persistence::Source sourceOf(MaintenanceDatabase& app, std::int64_t id) {
    return app.read([&](Database& db) {
        return *CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE id = ?", arguments(id));
    });
}

// Two sources with a version each, metadata, an instant showing source 1's
// version, a face, a keyword, a node, folders and volume links.
void fillTwoSources(MaintenanceDatabase& app) {
    app.addSource(1, "S1", "file:///photos/one/");
    app.addSource(2, "S2", "file:///photos/two/");
    for (std::int64_t s : {1, 2}) {
        auto suffix = std::to_string(s);
        auto folder = app.addFolder("root" + suffix, std::nullopt, 1, "NR" + suffix, s);
        app.addRoot(s, folder, "/photos/" + suffix);
        // Each new row id is read straight after its insert, because the next insert replaces it.
        // The exif row then joins the metadata row to the gps row, which lets a test follow the
        // removal through tables that are not tied to a source directly.
        std::int64_t metadataId = app.write([&](Database& db) {
            db.execute("INSERT INTO gps (externalId, latitude, longitude) VALUES ('G', 1, 2)");
            auto gps = db.lastInsertedRowID();
            db.execute("INSERT INTO metadata (externalId) VALUES (?)", arguments("M" + suffix));
            auto metadata = db.lastInsertedRowID();
            db.execute("INSERT INTO exif (externalId, metadataId, gpsId) VALUES ('X', ?, ?)", arguments(metadata, gps));
            db.execute("INSERT INTO iptc (externalId, metadataId) VALUES ('I', ?)", arguments(metadata));
            return metadata;
        });
        auto master = app.addMaster(s, folder, "IMG_" + suffix + ".JPG");
        auto representation = app.addRepresentation(s, master, "R" + suffix, metadataId);
        app.write([&](Database& db) {
            // The face and keyword ids are taken as arguments of the following insert, before that
            // insert runs and changes the last row id.
            db.execute("INSERT INTO face (externalId, name, sourceId) VALUES ('F', 'Ann', ?)", arguments(s));
            db.execute("INSERT INTO representationFace (representationId, faceId) VALUES (?, ?)",
                       arguments(representation, db.lastInsertedRowID()));
            db.execute("INSERT INTO keyword (externalId, name, sourceId) VALUES ('K', 'sea', ?)", arguments(s));
            db.execute("INSERT INTO representationKeyword (representationId, keywordId) VALUES (?, ?)",
                       arguments(representation, db.lastInsertedRowID()));
            db.execute("INSERT INTO sourceVolume (sourceId, volumeId, type) VALUES (?, 1, 0)", arguments(s));
        });
    }
    app.write([&](Database& db) {
        // Only source 1's representation is shown by the instant, so cleaning source 1 must clear
        // this reference.
        db.execute("INSERT INTO instant (status, posterUuid) VALUES (0, 'R1')");
    });
}

// A filled source gives 7, one row in each of the seven tables, and a cleaned one gives 0. The
// source row itself, the metadata tables and the link tables are not included, so tests count
// those on their own.
std::int64_t rowsOfSource(MaintenanceDatabase& app, std::int64_t s) {
    std::int64_t total = 0;
    for (const char* table : {"representation", "master", "face", "keyword", "fileSystemFolder",
                              "sourceFileSystemFolder", "sourceVolume"})
        total += app.count(std::string("SELECT count(*) FROM ") + table + " WHERE sourceId = " + std::to_string(s));
    return total;
}

// SQLite keeps this setting per connection, so it is read through the writer, the connection a
// clean-up would have changed.
bool foreignKeysOn(MaintenanceDatabase& app) {
    return app.connection->dbPool().writeWithoutTransaction(
        [](Database& db) { return db.fetchValue<bool>("PRAGMA foreign_keys").value_or(false); });
}

// Lists the folder calls in the order they come. A failing video removal is noted before it
// throws, so the attempt still shows in calls.
class RecordingFolders : public SourceMediaFolders {
public:
    void removeThumbnailFolder(std::int64_t id) override { calls.push_back("thumbnails " + std::to_string(id)); }
    void removePreviewFolder(std::int64_t id) override { calls.push_back("previews " + std::to_string(id)); }
    void removeVideoFolders(const std::string& uuid) override {
        calls.push_back("videos " + uuid);
        if (failVideos)
            throw std::runtime_error("disk gone");
    }
    void removeCloudMediaFolder(Persistence::SourceType, const Persistence::SourceCredential& c) override {
        calls.push_back("cloud " + c.userId);
    }
    SymLinksRepairResult repairThumbnailSymLinks() override { return {}; }
    // What the database said about the source when each folder went.
    std::vector<std::string> calls;
    bool failVideos = false;
};

// Notes the ids before throwing, so a test can tell a purge that failed from one that was never
// tried.
class FailingPurge : public SearchCachePurging {
public:
    void deleteCacheForSources(const std::vector<std::int64_t>& ids) override {
        purged.insert(purged.end(), ids.begin(), ids.end());
        if (fail)
            throw std::runtime_error("cache locked");
    }
    std::vector<std::int64_t> purged;
    bool fail = false;
};

// Throws before noting the name, so names holds only the events that got through. The switch
// affects the success event alone; a failure event can still be published afterwards.
class RecordingPublisher : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        if (failSuccess && event->eventTypeName() == SourceCleanedSuccessEvent::qualifiedTypeName)
            throw std::runtime_error("bus closed");
        names.emplace_back(event->eventTypeName());
    }
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::vector<std::string> names;
    bool failSuccess = false;
};

} // namespace

TEST(SourceMaintenanceRepository, RemovesOneSourceAndKeepsItsRowMarkedDeleted) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    QuilloTest::RecordingLogger log;
    SourceMaintenanceRepository repository(app.connection, log.logger());
    repository.cleanup(sourceOf(app, 1));
    // Source 1 loses all seven counted rows and source 2 keeps its seven.
    EXPECT_EQ(rowsOfSource(app, 1), 0);
    EXPECT_EQ(rowsOfSource(app, 2), 7);
    // The source row stays, with its status moved from 1 to 3.
    EXPECT_EQ(app.count("SELECT status FROM source WHERE id = 1"), 3);
    // One row is left in each of these tables, source 2's. They are reached through the
    // representation, so their rows must be found before that link is gone.
    EXPECT_EQ(app.count("SELECT count(*) FROM metadata"), 1);
    EXPECT_EQ(app.count("SELECT count(*) FROM exif"), 1);
    EXPECT_EQ(app.count("SELECT count(*) FROM gps"), 1);
    // The instant is kept and only its poster reference is cleared.
    EXPECT_EQ(app.count("SELECT count(*) FROM instant WHERE id > 0 AND posterUuid IS NULL"), 1);
    EXPECT_EQ(app.count("SELECT count(*) FROM representationKeyword"), 1);
    // The log line below shows that foreign keys are switched off during the clean-up. They must
    // be on again afterwards, or later writes on this connection would go unchecked.
    EXPECT_TRUE(foreignKeysOn(app));
    EXPECT_EQ(log.linesContaining("FK enabled: false").size(), 1u);
    EXPECT_EQ(log.linesContaining("Delete source with uuid S1 | elapsed time").size(), 1u);

    // Again: nothing more goes.
    repository.cleanup(sourceOf(app, 1));
    EXPECT_EQ(rowsOfSource(app, 2), 7);
}

TEST(SourceMaintenanceRepository, AFailingStatementRollsEverythingBack) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    app.write([](Database& db) {
        // The trigger makes the first delete on master abort, which stops the clean-up partway.
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON master BEGIN SELECT RAISE(ABORT, 'no'); END");
    });
    SourceMaintenanceRepository repository(app.connection);
    EXPECT_ANY_THROW(repository.cleanup(sourceOf(app, 1)));
    // The counts, the exif rows and the status are all as before, so the status change belongs to
    // the same transaction as the deletes.
    EXPECT_EQ(rowsOfSource(app, 1), 7);
    EXPECT_EQ(app.count("SELECT count(*) FROM exif"), 2);
    EXPECT_EQ(app.count("SELECT status FROM source WHERE id = 1"), 1);
    // Foreign keys must come back on along the failing path too.
    EXPECT_TRUE(foreignKeysOn(app));

    try {
        // A source that was never saved has no id to delete by and is refused with a typed error.
        // FAIL is reached only if nothing is thrown.
        repository.cleanup(Persistence::Source{});
        FAIL();
    } catch (const SourceMaintenanceRepository::Errors& e) {
        EXPECT_EQ(e.code(), SourceMaintenanceRepository::Errors::Code::sourceWithoutId);
    }
}

TEST(SourceMaintenanceRepository, RefusesToLeaveRowsPointingAtRemovedOnes) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    // A master of source 2 filed in a folder row of source 1.
    app.write([](Database& db) {
        // Removing source 1 would now leave this master pointing at a folder that no longer
        // exists. With foreign keys off SQLite would not object, so the repository has to look for
        // such rows itself.
        db.execute("UPDATE master SET fsFolderId = (SELECT id FROM fileSystemFolder WHERE sourceId = 1) "
                   "WHERE sourceId = 2");
    });
    // A violation that was there before is not the clean-up's doing.
    app.connection->dbPool().writeWithoutTransaction([](Database& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        db.execute("INSERT INTO sourceCredential (userId, accessToken, expiration, sourceId) "
                   "VALUES ('u', '', '2024-01-01 00:00:00.000', 99)");
        db.execute("PRAGMA foreign_keys = ON");
    });
    SourceMaintenanceRepository repository(app.connection);
    try {
        repository.cleanup(sourceOf(app, 1));
        FAIL();
    } catch (const SourceMaintenanceRepository::Errors& e) {
        EXPECT_EQ(e.code(), SourceMaintenanceRepository::Errors::Code::orphanedRows);
        // The message names the table with the new violation and leaves out the one that was
        // already broken.
        EXPECT_NE(std::string(e.what()).find("master"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("sourceCredential"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rowsOfSource(app, 1), 7);
    EXPECT_TRUE(foreignKeysOn(app));

    // With the link gone the clean-up succeeds although the credential for source 99 is still
    // there, so only violations the clean-up adds can stop it.
    app.write([](Database& db) { db.execute("UPDATE master SET fsFolderId = NULL WHERE sourceId = 2"); });
    EXPECT_NO_THROW(repository.cleanup(sourceOf(app, 1)));
}

TEST(SourceMaintenanceRepository, CleansKeywordsAndPrunesOrphanedVolumeLinks) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    QuilloTest::RecordingLogger log;
    SourceMaintenanceRepository repository(app.connection, log.logger());
    // Source 1's keyword goes together with its link to the representation, leaving one row in
    // each table for source 2.
    repository.cleanupKeywords(1);
    EXPECT_EQ(app.count("SELECT count(*) FROM keyword"), 1);
    EXPECT_EQ(app.count("SELECT count(*) FROM representationKeyword"), 1);

    // Both volume links have their source here, so nothing is pruned and nothing is logged.
    repository.pruneOrphanedSourceVolumes();
    EXPECT_TRUE(log.linesContaining("orphaned sourceVolume").empty());
    app.connection->dbPool().writeWithoutTransaction([](Database& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        // Sources 7, 8 and 9 do not exist, which gives three orphans. The two valid links must
        // survive the pruning, hence the 2 below.
        for (int s : {7, 8, 9})
            db.execute("INSERT INTO sourceVolume (sourceId, volumeId, type) VALUES (?, 1, 0)", arguments(s));
        db.execute("PRAGMA foreign_keys = ON");
    });
    repository.pruneOrphanedSourceVolumes();
    EXPECT_EQ(log.linesContaining("Pruned 3 orphaned sourceVolume row(s).").size(), 1u);
    EXPECT_EQ(app.count("SELECT count(*) FROM sourceVolume"), 2);
}

// A name is returned only if it directly follows the known prefix and has nothing but letters,
// digits and underscores; accented letters are fine. An identifier cannot be bound like a value in
// SQL, so a space, quote, dot or dash gives an empty string. "row 3 missing from index idx" does
// name an index but lacks the prefix, so it gives an empty string as well.
TEST(SourceMaintenanceRepository, NamesOnlyPlainIndexNames) {
    const std::string prefix = "wrong # of entries in index ";
    struct Case {
        std::string issue;
        std::string name;
    } cases[] = {{prefix + "master_fsFolderid", "master_fsFolderid"},
                 {prefix + "idx2", "idx2"},
                 {prefix + "índice", "índice"},
                 {prefix, ""},
                 {prefix + "a b", ""},
                 {prefix + "a\"b", ""},
                 {prefix + "a.b", ""},
                 {prefix + "a-b", ""},
                 {"*** in database main ***", ""},
                 {"row 3 missing from index idx", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(damagedIndexName(c.issue), c.name) << c.issue;
}

TEST(SourceMaintenanceRepository, RebuildsADamagedIndex) {
    QuilloTest::TempDir dir;
    const auto path = (dir.path() / "damaged.sqlite").string();
    {
        CorePersistence::DatabaseQueue queue(path);
        queue.writeWithoutTransaction([](Database& db) {
            db.execute("CREATE TABLE t (a INTEGER)");
            for (int i = 0; i < 10; ++i)
                db.execute("INSERT INTO t (a) VALUES (?)", arguments(i));
            // The partial index covers only 6 to 9, four of the ten rows. The stored definition is
            // then rewritten to that of a full index, so the integrity check finds too few
            // entries, and rebuilding from the new definition brings in all ten.
            db.execute("CREATE INDEX t_a ON t(a) WHERE a > 5");
            // SQLite refuses an update of sqlite_master unless this is on.
            db.execute("PRAGMA writable_schema = ON");
            db.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX t_a ON t(a)' WHERE name = 't_a'");
            db.execute("PRAGMA writable_schema = OFF");
        });
        // The file is closed and opened again, so the new connection reads the edited definition
        // instead of the one already parsed.
        queue.close();
    }
    auto connection = std::make_shared<CorePersistence::GRDBConnection>(
        std::make_shared<CorePersistence::DatabaseQueue>(path), "damaged");
    QuilloTest::RecordingLogger log;
    SourceMaintenanceRepository repository(connection, log.logger());
    auto result = repository.verifyAndRepairIndexes();
    EXPECT_FALSE(result.issuesFound.empty());
    EXPECT_EQ(result.repairedIndexes, std::vector<std::string>{"t_a"});
    EXPECT_TRUE(result.remainingIssues.empty());
    // A run that finds damage writes two lines.
    EXPECT_EQ(log.linesContaining("Maintenance | Index Integrity | ").size(), 2u);
    EXPECT_EQ(log.linesContaining("Reindexed 1 index(es): t_a. Remaining issue(s): 0").size(), 1u);

    // The second run finds a healthy index and returns an empty result. The count of log lines
    // stays at 2, so a healthy check is silent.
    EXPECT_EQ(repository.verifyAndRepairIndexes(), IndexIntegrityRepairResult{});
    EXPECT_EQ(log.linesContaining("Maintenance | Index Integrity | ").size(), 2u);
}

// Containment goes by whole path parts, not by text: AB begins with the same letters as A but is
// not inside it.
TEST(SourceMaintenanceService, FindsTheFolderSourcesInsideAFolderSource) {
    QuilloTest::TempDir disk;
    for (const char* f : {"A/B", "A/C", "A/D", "AB", "L"})
        fs::create_directories(disk.path() / f);
    const auto url = [&](const std::string& p) { return "file://" + (disk.path() / p).string(); };
    MaintenanceDatabase app;
    app.addSource(1, "A", url("A"));
    app.addSource(2, "B", url("A/B"));
    app.addSource(3, "C", url("A/C"));
    app.addSource(4, "D", url("A/D"));
    app.addSource(5, "AB", url("AB"));
    app.addSource(6, "L", url("A/L"), 1);
    app.addSource(7, "X", url("A/B/deleted"), 5, 3);
    app.addSource(8, "Twin", url("A") + "/");
    // The same folder as source 1, written with a closing slash. It counts as contained, so equal
    // paths are included, though a source does not list itself.
    app.addSource(9, "Gone", url("A/missing"));
    // The folder was never created, yet the source is still listed, so containment does not need
    // the path to exist.
    app.addSource(10, "Doubled", "file://" + disk.path().string() + "/A//B");
    // The doubled slash must be tidied before comparing, or this path would not match A.
    app.write([](Database& db) {
        db.execute("UPDATE source SET sourceSubType = 2 WHERE id = 3");
        db.execute("UPDATE source SET sourceSubType = 1 WHERE id = 4");
    });
    auto shared = std::make_shared<SharedSourceRepository>(app.connection);
    // Only the shared repository is given, as the lookup needs none of the other collaborators.
    SourceMaintenanceService service(nullptr, nullptr, nullptr, shared, nullptr);
    auto ids = [&](std::int64_t of) {
        std::vector<std::int64_t> out;
        for (const auto& s : service.containedSources(sourceOf(app, of)))
            out.push_back(*s.id);
        return out;
    };
    // Source 4 is missing because of its subtype 1, and source 6 because it is a catalog, though
    // both lie under A. Source 3 with subtype 2 is still included.
    EXPECT_EQ(ids(1), (std::vector<std::int64_t>{2, 3, 8, 9, 10}));
    EXPECT_TRUE(ids(4).empty()) << "a workfolder contains nothing";
    EXPECT_TRUE(ids(6).empty()) << "a Lightroom catalog contains nothing";
    // Once the outer source has subtype 2 as well, it contains only sources of that subtype, which
    // leaves 3 out of the earlier five.
    app.write([](Database& db) { db.execute("UPDATE source SET sourceSubType = 2 WHERE id = 1"); });
    EXPECT_EQ(ids(1), (std::vector<std::int64_t>{3}));
}

TEST(CleanupSourceCommandHandler, RemovesTheRowsBeforeTheFolders) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    auto folders = std::make_shared<RecordingFolders>();
    auto repository = std::make_shared<SourceMaintenanceRepository>(app.connection);
    auto shared = std::make_shared<SharedSourceRepository>(app.connection);
    auto service = std::make_shared<SourceMaintenanceService>(nullptr, folders, nullptr, shared, repository);
    auto purge = std::make_shared<FailingPurge>();
    // The search purge and, below, the video folder removal are both made to fail. By then the
    // rows are gone, so the command must still report success.
    purge->fail = true;
    auto failures = std::make_shared<Persistence::GRDBAnnotationSyncFailureRepository>(app.connection);
    QuilloTest::RecordingLogger log;
    CleanupSourceCommandHandler handler(nullptr, service, shared, purge, failures, log.logger());
    auto publisher = std::make_shared<RecordingPublisher>();
    handler.eventPublisherDelegate = publisher;

    folders->failVideos = true;
    CleanupSourceCommand command("S1", true);
    auto result = handler.execute(command);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->sourceId, 1);
    EXPECT_TRUE(result.successEvent()->shouldRemoveCloudResources);
    // The event carries the command's session uuid and cloud flag, so a listener can match it to
    // the request that started it.
    EXPECT_EQ(result.successEvent()->sessionUuid, command.sessionUuid);
    // The failing video step comes last and is noted before it throws. No cloud call is made here,
    // although the command asks for cloud resources to be removed.
    EXPECT_EQ(folders->calls, (std::vector<std::string>{"thumbnails 1", "previews 1", "videos S1"}));
    EXPECT_EQ(rowsOfSource(app, 1), 0);
    EXPECT_EQ(purge->purged, std::vector<std::int64_t>{1});
    // The failed purge shows up only as a log line that names the source and the cause.
    EXPECT_EQ(log.linesContaining("[CleanupSource] could not purge the search index for source Source S1: cache locked")
                  .size(),
              1u);
    EXPECT_EQ(publisher->names, std::vector<std::string>{"QuilloSourceIngestion.SourceCleanedSuccessEvent"});
}

TEST(CleanupSourceCommandHandler, AFailedRemovalLeavesTheFoldersAlone) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    app.write([](Database& db) {
        // The delete on master is refused, so the removal of rows fails before any folder is
        // considered. Media must not go while the rows that refer to it remain.
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON master BEGIN SELECT RAISE(ABORT, 'no'); END");
    });
    auto folders = std::make_shared<RecordingFolders>();
    auto shared = std::make_shared<SharedSourceRepository>(app.connection);
    auto service = std::make_shared<SourceMaintenanceService>(
        nullptr, folders, nullptr, shared, std::make_shared<SourceMaintenanceRepository>(app.connection));
    // No publisher, purge or failure repository is set here, and the handler still returns its
    // result.
    CleanupSourceCommandHandler handler(nullptr, service, shared, nullptr, nullptr);
    auto result = handler.execute(CleanupSourceCommand("S1", false));
    ASSERT_TRUE(result.isFailure());
    EXPECT_FALSE(result.failureEvent()->isSourceRemoval);
    EXPECT_TRUE(folders->calls.empty());
    EXPECT_EQ(rowsOfSource(app, 1), 7);
}

TEST(CleanupSourceCommandHandler, ReportsUnknownSourcesAndUnpublishableSuccess) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    auto shared = std::make_shared<SharedSourceRepository>(app.connection);
    auto service = std::make_shared<SourceMaintenanceService>(
        nullptr, nullptr, nullptr, shared, std::make_shared<SourceMaintenanceRepository>(app.connection));
    CleanupSourceCommandHandler handler(nullptr, service, shared, nullptr, nullptr);
    auto publisher = std::make_shared<RecordingPublisher>();
    handler.eventPublisherDelegate = publisher;

    CleanupSourceCommand unknown("NOPE", true);
    auto result = handler.execute(unknown);
    ASSERT_TRUE(result.isFailure());
    // The lookup error becomes the event's text, with the uuid that was asked for. The cloud flag
    // and session uuid are copied from the command here too, and neither source loses a row.
    EXPECT_EQ(result.failureEvent()->error, "unknownSource(forUuid: \"NOPE\")");
    EXPECT_TRUE(result.failureEvent()->shouldRemoveCloudResources);
    EXPECT_EQ(result.failureEvent()->sessionUuid, unknown.sessionUuid);
    EXPECT_EQ(rowsOfSource(app, 1), 7);

    // A throw while publishing the success event turns the result into a failure with that error,
    // and a failure event then goes out through the same publisher.
    publisher->failSuccess = true;
    result = handler.execute(CleanupSourceCommand("S1", false));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failureEvent()->error, "bus closed");
    EXPECT_EQ(publisher->names.back(), "QuilloSourceIngestion.SourceCleanedFailureEvent");

    // The command must survive a trip through JSON with nothing lost. An empty object is refused,
    // so a command cannot be decoded without its required fields.
    CleanupSourceCommand decoded = Platform::JSON(unknown).get<CleanupSourceCommand>();
    EXPECT_EQ(decoded.uuid, unknown.uuid);
    EXPECT_EQ(Platform::JSON(decoded), Platform::JSON(unknown));
    EXPECT_THROW(Platform::JSON::object().get<CleanupSourceCommand>(), std::exception);
}

namespace {

// Returns fixed counts, or throws on demand, so the handler can be tested without real links on
// disk.
class FixedSymLinks : public RecordingFolders {
public:
    SymLinksRepairResult repairThumbnailSymLinks() override {
        if (fail)
            throw std::runtime_error("thumbnail root unreadable");
        return {10, 2, 1};
    }
    bool fail = false;
};

} // namespace

TEST(MaintenanceCommandHandlers, ReportSymLinkAndIndexRepairs) {
    MaintenanceDatabase app;
    auto links = std::make_shared<FixedSymLinks>();
    auto service = std::make_shared<QuilloCatalogMaintenanceService>(
        nullptr, links, nullptr, nullptr, std::make_shared<SourceMaintenanceRepository>(app.connection));
    CleanUpSymLinksCommandHandler symLinks(service);
    auto publisher = std::make_shared<RecordingPublisher>();
    symLinks.eventPublisherDelegate = publisher;
    auto repaired = symLinks.execute({});
    ASSERT_TRUE(repaired.isSuccess());
    // The total is the sum of the three counts, 10 + 2 + 1 = 13; the last two are also reported
    // separately.
    EXPECT_EQ(repaired.successEvent()->totalLinks, 13);
    EXPECT_EQ(repaired.successEvent()->cleanedLinks, 2);
    EXPECT_EQ(repaired.successEvent()->nonRecoverableLinks, 1);
    links->fail = true;
    auto failed = symLinks.execute({});
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.failureEvent()->error, "thumbnail root unreadable");
    // One event for the repair and one for the failure: each run publishes exactly one.
    EXPECT_EQ(publisher->names.size(), 2u);

    VerifyAndRepairIndexesCommandHandler indexes(service);
    auto healthy = indexes.execute({});
    ASSERT_TRUE(healthy.isSuccess());
    // A healthy database is a success with zeros, not a failure or an empty event.
    EXPECT_EQ(Platform::JSON(*healthy.successEvent()),
              (Platform::JSON{{"issuesFound", 0}, {"indexesRepaired", 0}, {"remainingIssues", 0}}));

    // These commands carry no fields, so they encode to an empty object and, unlike the source
    // clean-up command, can be decoded from one.
    EXPECT_EQ(Platform::JSON(CleanUpSymLinksCommand{}), Platform::JSON::object());
    EXPECT_NO_THROW(Platform::JSON::object().get<VerifyAndRepairIndexesCommand>());
}

TEST(MaintenanceCommandHandlers, CleanKeywordsOfAKnownSourceOnly) {
    MaintenanceDatabase app;
    fillTwoSources(app);
    QuilloTest::RecordingLogger log;
    CleanUpSourceKeywordsCommandHandler handler(std::make_shared<SharedSourceRepository>(app.connection),
                                                std::make_shared<SourceMaintenanceRepository>(app.connection),
                                                log.logger());
    CleanUpSourceKeywordsCommand unknown;
    // The uuid is looked up before anything is deleted. An unknown one gives a failure and one log
    // line.
    unknown.sourceUuid = "NOPE";
    auto failed = handler.execute(unknown);
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.failureEvent()->error, "Unknown source for uuid NOPE");
    EXPECT_EQ(log.linesContaining("[CommandHandler] Command failed: ").size(), 1u);

    CleanUpSourceKeywordsCommand known;
    known.sourceUuid = "S2";
    ASSERT_TRUE(handler.execute(known).isSuccess());
    // One keyword is left in all and none for source 2, so the survivor is source 1's.
    EXPECT_EQ(app.count("SELECT count(*) FROM keyword"), 1);
    EXPECT_EQ(app.count("SELECT count(*) FROM keyword WHERE sourceId = 2"), 0);
    EXPECT_EQ(log.linesContaining("[CommandHandler] Command succeeded: ").size(), 1u);
}
