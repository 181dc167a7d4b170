/*
 * Checks moving a source to a new location at three levels: the function that rebases one stored
 * path, the aggregate that rewrites all of its paths in memory, and the command handler that saves
 * the result to a database. The handler is given recording fakes for the monitor, the path cache
 * and the event publisher, so a test compares their lists with the rows in the database
 * afterwards. One fixture builds the old and new locations in a temporary folder, and a second one
 * derives from it and adds the database and the handler. A failed relink has to leave the rows and
 * the cache as they were and still start the monitor again.
 */
#include <gtest/gtest.h>

#include "MaintenanceFixtures.h"
#include "Persistence/Models/App/FileURL.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/SourceRelink/CommandHandlers/RelinkSourceCommandHandler.h"
#include "SourceIngestion/SourceRelink/Infrastructure/SourceRelinkRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;
using Persistence::SourceType;
namespace fs = std::filesystem;

namespace {

// Every path is on one volume mounted at "/" except those under /nowhere.
SourceRelinkAggregate::VolumeLookup rootVolume() {
    // An empty result is how a test makes a relink fail for want of a volume. The "/" is the mount
    // path, so a stored relative path is the absolute one without its first slash:
    // "/tmp/B/Cat2.lrcat" becomes "tmp/B/Cat2.lrcat".
    return [](const fs::path& url) -> std::optional<SourceRelinkAggregate::VolumeOfURL> {
        if (url.string().starts_with("/nowhere"))
            return std::nullopt;
        Persistence::Volume volume;
        volume.name = "Root";
        volume.url = "file:///";
        return SourceRelinkAggregate::VolumeOfURL{volume, "/"};
    };
}

// Stops and starts go into one list, so a test can check their order against each other as well as
// the urls they were given.
class Monitors : public SourceMonitoring {
public:
    std::vector<Persistence::Source> stopMonitor(const std::vector<Persistence::Source>& sources) override {
        for (const auto& s : sources)
            log.push_back("stop " + s.url);
        return sources;
    }
    void startMonitor(const std::vector<Persistence::Source>& sources) override {
        for (const auto& s : sources)
            log.push_back("start " + s.url);
    }
    std::vector<std::string> log;
};

// Each update is kept as "previous -> new url", so an empty list shows that a failed relink did
// not reach the cache.
class Cache : public SourcePathCacheUpdating {
public:
    void updateCache(const std::string& previous, const Persistence::Source& from) override {
        updates.push_back(previous + " -> " + from.url);
    }
    std::vector<std::string> updates;
};

// Stands in for the folder snapshot refresh. prepare writes nothing itself: it returns a function
// that is later handed the database and the saved aggregate. That function holds a pointer to this
// object, which must therefore outlive it.
class Refresh : public FolderSnapshotRefresh {
public:
    Prepared prepare(const std::string&, const SourceRelinkAggregate&) override {
        return {[this](Database& db, const SourceRelinkAggregate& saved) {
                    // The update has to come before the throw. A test that then still reads 'OLD'
                    // has seen this write being undone; with the throw first, it would pass even
                    // without a rollback.
                    db.execute("UPDATE fileSystemFolder SET nodeUuid = 'NEW' WHERE sourceId = ?",
                               arguments(*saved.source.id));
                    if (fail)
                        throw std::runtime_error("snapshot write failed");
                },
                nullptr};
    }
    // Read when the returned function runs, not in prepare.
    bool fail = false;
};

// A new fixture object, and so a new temporary folder, is made for each test; files written by one
// test cannot be seen by another.
class RelinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Old and new catalogs both exist on disk before any relink. Cat and Cat2 differ in name
        // as well as in folder, so a test notices when only the folder part of a path is
        // rewritten.
        for (const char* f : {"A/Cat.lrcat", "B/Cat2.lrcat", "C/Cat.cocatalog", "D/Cat.cocatalog"})
            disk.write(f, "catalog");
        fs::create_directories(disk.path() / "V1/Photos/2020");
        fs::create_directories(disk.path() / "V2/Archive/2020");
        a = disk.path() / "A";
        b = disk.path() / "B";
    }
    // Gives a plain path, as preview and root paths are stored. A source's url column is compared
    // with FileURL::text instead, so the two forms must not be mixed up in an expectation.
    std::string p(const std::string& relative) { return (disk.path() / relative).string(); }

    QuilloTest::TempDir disk;
    fs::path a, b;
};

} // namespace

// A path under the old prefix moves to the new one, and a path already under the new prefix stays,
// which makes a second relink harmless. A path under neither is appended whole: "/Elsewhere/x.jpg"
// becomes "/B/Q/Elsewhere/x.jpg". Without a path, or without an old prefix, the result is empty.
TEST(RelinkPaths, RebaseStoredPathsUnderTheNewPrefix) {
    struct Case {
        std::optional<std::string> path, oldPrefix, newPrefix, expected;
    } cases[] = {
        {"/A/P/x", "/A/P", "/B/Q", "/B/Q/x"},
        {"/B/Q/x", "/A/P", "/B/Q", "/B/Q/x"},
        {"/Elsewhere/x.jpg", "/A/P", "/B/Q", "/B/Q/Elsewhere/x.jpg"},
        {std::nullopt, "/A/P", "/B/Q", std::nullopt},
        {"/A/P/x", std::nullopt, "/B/Q", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rebasedPath(c.path, c.oldPrefix, c.newPrefix), c.expected) << c.path.value_or("-");
}

// Runs a catalog, then a folder, then a target without a volume through relink, without a
// database.
TEST_F(RelinkFixture, RewritesTheAggregateForTheNewLocation) {
    SourceRelinkAggregate aggregate;
    aggregate.source.type = SourceType::Lightroom;
    aggregate.source.url = Persistence::FileURL::text(a / "Cat.lrcat");
    // Preview folders carry the catalog's name, so folder and name both change: "A/Cat Smart
    // Previews.lrdata/3/y.dng" becomes "B/Cat2 Smart Previews.lrdata/3/y.dng". The relative master
    // path "x.dng" next to it must stay.
    aggregate.mastersRelinks.push_back({"M", SourceType::Lightroom, false,
                                        p("A/Cat Smart Previews.lrdata/3/y.dng"), "x.dng", 1, 1});
    RepresentationRelinkEntity r;
    r.uuid = "R";
    r.sourceType = SourceType::Lightroom;
    r.previewPath = p("A/Cat Previews.lrdata/1/2/x.lrprev");
    // Lies outside the catalog's folders and must come through unchanged, whereas rebasedPath
    // alone would have put it under the new prefix.
    r.thumbnailPath = "/keep/t.jpg";
    aggregate.representationsRelinks.push_back(r);
    aggregate.relink(b / "Cat2.lrcat", rootVolume());
    EXPECT_EQ(aggregate.mastersRelinks[0].previewPath, p("B/Cat2 Smart Previews.lrdata/3/y.dng"));
    EXPECT_EQ(aggregate.mastersRelinks[0].masterPath, "x.dng");
    EXPECT_EQ(aggregate.representationsRelinks[0].previewPath, p("B/Cat2 Previews.lrdata/1/2/x.lrprev"));
    EXPECT_EQ(aggregate.representationsRelinks[0].thumbnailPath, "/keep/t.jpg");
    EXPECT_EQ(aggregate.source.name, "Cat2");
    EXPECT_TRUE(aggregate.source.urlBookmarkData);
    ASSERT_TRUE(aggregate.pathLocation);
    // substr(1) takes off the mount path "/" that rootVolume reports.
    EXPECT_EQ(aggregate.pathLocation->relativePath, (b / "Cat2.lrcat").string().substr(1));
    // Relinking to the same target again must not rewrite paths that already lie under the new
    // location. The copy keeps the result of the first run for the comparison.
    auto once = aggregate;
    aggregate.relink(b / "Cat2.lrcat", rootVolume());
    EXPECT_EQ(aggregate.representationsRelinks[0].previewPath, once.representationsRelinks[0].previewPath);

    SourceRelinkAggregate finder;
    finder.source.type = SourceType::Finder;
    finder.source.url = Persistence::FileURL::text(disk.path() / "V1/Photos/2020");
    RepresentationRelinkEntity f;
    f.sourceType = SourceType::Finder;
    f.fullSizePreviewPath = p("V1/Photos/2020/x.jpg");
    finder.representationsRelinks.push_back(f);
    // For a folder source the folder itself is the prefix: its root path becomes the target, and
    // "V1/Photos/2020/x.jpg" becomes "V2/Archive/2020/x.jpg". The name comes from the last path
    // component, so it is "2020" both before and after.
    finder.sourceFileSystemFolders.push_back({1, 10, p("V1/Photos/2020"), 1});
    finder.relink(disk.path() / "V2/Archive/2020", rootVolume());
    EXPECT_EQ(finder.representationsRelinks[0].fullSizePreviewPath, p("V2/Archive/2020/x.jpg"));
    ASSERT_EQ(finder.sourceFileSystemFolders.size(), 1u);
    EXPECT_EQ(finder.sourceFileSystemFolders[0].rootPath, p("V2/Archive/2020"));
    EXPECT_EQ(finder.source.name, "2020");

    // The same call succeeded with one root folder; with a second one relink throws.
    finder.sourceFileSystemFolders.push_back({1, 11, "/x", 1});
    EXPECT_THROW(finder.relink(disk.path() / "V2/Archive/2020", rootVolume()), SourceRelinkAggregate::Errors);

    SourceRelinkAggregate lost;
    lost.source.url = "file:///old/Cat.lrcat";
    // A try block is used because the message is checked too. It names the old url, not the
    // requested target, and the url must still be the old one after the throw.
    try {
        lost.relink("/nowhere/Cat.lrcat", rootVolume());
        FAIL();
    } catch (const SourceRelinkAggregate::Errors& e) {
        EXPECT_EQ(std::string(e.what()), "emptyCatalogVolume(at: file:///old/Cat.lrcat)");
    }
    EXPECT_EQ(lost.source.url, "file:///old/Cat.lrcat");
}

// Runs the handler with a real repository over a database holding one catalog source, "LR", and
// one folder source, "FS".
class RelinkHandlerTest : public RelinkFixture {
protected:
    void SetUp() override {
        // Must come first: it sets the paths that the urls below are built from.
        RelinkFixture::SetUp();
        app.addSource(1, "LR", Persistence::FileURL::text(a / "Cat.lrcat"), 1);
        app.addSource(2, "FS", Persistence::FileURL::text(disk.path() / "V1/Photos/2020"), 5);
        auto masterId = app.addMaster(1, std::nullopt, std::nullopt);
        app.addRepresentation(1, masterId, "R1");
        app.write([&](Database& db) {
            // Gives the master a location to start from, so the test can see 'old' replaced by the
            // catalog's new path. The row id is read straight after the insert, before another
            // insert can change it.
            db.execute("INSERT INTO pathLocation (uuid, volumeId, relativePath) VALUES ('L', 1, 'old')");
            auto location = db.lastInsertedRowID();
            db.execute("UPDATE master SET internalUuid = 'M1', referenced = 0, locationId = ?, previewPath = ? "
                       "WHERE id = ?",
                       arguments(location, p("A/Cat Smart Previews.lrdata/y.dng"), masterId));
            db.execute("UPDATE representation SET previewPath = ? WHERE internalUuid = 'R1'",
                       arguments(p("A/Cat Previews.lrdata/x.lrprev")));
        });
        // The node starts as "OLD" and the refresh fake turns it into "NEW", which tells whether
        // the snapshot write was kept.
        auto root = app.addFolder("2020", std::nullopt, 1, "OLD", 2);
        app.addRoot(2, root, p("V1/Photos/2020"));
        // The fixture keeps its own pointers to the fakes, so a test can set refresh->fail or read
        // the logs after the handler is built.
        handler = std::make_unique<RelinkSourceCommandHandler>(repository, cache, monitors, refresh, rootVolume());
        handler->eventPublisherDelegate = publisher;
    }
    std::string stored(const std::string& sql) {
        return app.read([&](Database& db) { return db.fetchValue<std::string>(sql).value_or("<none>"); });
    }

    // Keeps only the names of published events. Waiting returns null at once and does not call the
    // work it is given.
    class Publisher : public Shared::EventPublisherDelegate {
    public:
        void publishEvent(Shared::EventPtr event, std::type_index) override { names.emplace_back(event->eventTypeName()); }
        Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork,
                                              Platform::CancellationToken) override {
            return nullptr;
        }
        std::vector<std::string> names;
    };

    // Declared before the repository, whose initializer reads app.connection; members are
    // initialized in the order of declaration.
    MaintenanceDatabase app;
    std::shared_ptr<SourceRelinkRepository> repository = std::make_shared<SourceRelinkRepository>(app.connection);
    std::shared_ptr<Cache> cache = std::make_shared<Cache>();
    std::shared_ptr<Monitors> monitors = std::make_shared<Monitors>();
    std::shared_ptr<Refresh> refresh = std::make_shared<Refresh>();
    std::shared_ptr<Publisher> publisher = std::make_shared<Publisher>();
    std::unique_ptr<RelinkSourceCommandHandler> handler;
};

TEST_F(RelinkHandlerTest, RelinksACatalogAndRestartsItsMonitor) {
    const auto oldUrl = Persistence::FileURL::text(a / "Cat.lrcat");
    auto result = handler->execute(RelinkSourceCommand("LR", (b / "Cat2.lrcat").string()));
    ASSERT_TRUE(result.isSuccess()) << result.failureEvent()->error;
    EXPECT_EQ(result.successEvent()->previousSourceUrl, oldUrl);
    const auto newUrl = Persistence::FileURL::text(b / "Cat2.lrcat");
    EXPECT_EQ(stored("SELECT url FROM source WHERE id = 1"), newUrl);
    EXPECT_EQ(stored("SELECT name FROM source WHERE id = 1"), "Cat2");
    EXPECT_EQ(stored("SELECT previewPath FROM representation WHERE internalUuid = 'R1'"),
              p("B/Cat2 Previews.lrdata/x.lrprev"));
    EXPECT_EQ(stored("SELECT previewPath FROM master WHERE internalUuid = 'M1'"), p("B/Cat2 Smart Previews.lrdata/y.dng"));
    EXPECT_EQ(stored("SELECT p.relativePath FROM master m JOIN pathLocation p ON p.id = m.locationId"),
              (b / "Cat2.lrcat").string().substr(1));
    // The stop carries the old url and the start the new one, so the monitor must be stopped
    // before the source changes and started from the saved source.
    EXPECT_EQ(monitors->log, (std::vector<std::string>{"stop " + oldUrl, "start " + newUrl}));
    EXPECT_EQ(cache->updates, std::vector<std::string>{oldUrl + " -> " + newUrl});
    EXPECT_EQ(publisher->names, std::vector<std::string>{"QuilloSourceIngestion.SourceRelinkedSuccessEvent"});

    // Again: the volume and the location are found, not added twice.
    const auto volumes = app.count("SELECT count(*) FROM volume");
    const auto locations = app.count("SELECT count(*) FROM pathLocation");
    // The counts were taken after the first run, so rows added by that run do not disturb the
    // comparison.
    ASSERT_TRUE(handler->execute(RelinkSourceCommand("LR", (b / "Cat2.lrcat").string())).isSuccess());
    EXPECT_EQ(app.count("SELECT count(*) FROM volume"), volumes);
    EXPECT_EQ(app.count("SELECT count(*) FROM pathLocation"), locations);
}

// Four failures follow one another on the same database, so each step starts from what the last
// one left behind, including the entries in the monitor log.
TEST_F(RelinkHandlerTest, AFailureWritesNothingAndRestartsTheMonitorWhereItWas) {
    const auto oldUrl = Persistence::FileURL::text(a / "Cat.lrcat");
    auto unknown = handler->execute(RelinkSourceCommand("NOPE", (b / "Cat2.lrcat").string()));
    ASSERT_TRUE(unknown.isFailure());
    EXPECT_EQ(unknown.failureEvent()->error, "noSourceRelinkAggregate(forUuid: \"NOPE\")");
    // An unknown uuid fails before a monitor is touched, as there is no source to stop.
    EXPECT_TRUE(monitors->log.empty());

    auto lost = handler->execute(RelinkSourceCommand("LR", "/nowhere/Cat.lrcat"));
    ASSERT_TRUE(lost.isFailure());
    EXPECT_EQ(lost.failureEvent()->error, "emptyCatalogVolume(at: " + oldUrl + ")");
    // The missing volume is noticed only after the stop, so the start must happen on the failure
    // path too, with the old url.
    EXPECT_EQ(monitors->log, (std::vector<std::string>{"stop " + oldUrl, "start " + oldUrl}));
    EXPECT_EQ(stored("SELECT url FROM source WHERE id = 1"), oldUrl);

    const auto folderUrl = Persistence::FileURL::text(disk.path() / "V1/Photos/2020");
    refresh->fail = true;
    // The refresh fake has already written 'NEW' when it throws. The url, the root path and the
    // node must all read as before, so they have to be saved in one transaction.
    auto half = handler->execute(RelinkSourceCommand("FS", p("V2/Archive/2020")));
    ASSERT_TRUE(half.isFailure());
    EXPECT_EQ(half.failureEvent()->error, "snapshot write failed");
    EXPECT_EQ(stored("SELECT url FROM source WHERE id = 2"), folderUrl);
    EXPECT_EQ(stored("SELECT rootPath FROM sourceFileSystemFolder WHERE sourceId = 2"), p("V1/Photos/2020"));
    EXPECT_EQ(stored("SELECT nodeUuid FROM fileSystemFolder WHERE sourceId = 2"), "OLD");
    EXPECT_TRUE(cache->updates.empty());
    // Only the last entry is compared, because those of the "LR" attempt are still in the list.
    EXPECT_EQ(monitors->log.back(), "start " + folderUrl);

    // The same command now succeeds on the same handler, so the failure left nothing behind that
    // blocks another try.
    refresh->fail = false;
    ASSERT_TRUE(handler->execute(RelinkSourceCommand("FS", p("V2/Archive/2020"))).isSuccess());
    EXPECT_EQ(stored("SELECT rootPath FROM sourceFileSystemFolder WHERE sourceId = 2"), p("V2/Archive/2020"));
    EXPECT_EQ(stored("SELECT nodeUuid FROM fileSystemFolder WHERE sourceId = 2"), "NEW");

    // Without a refresh a folder source cannot be relinked: the command fails and the root path
    // stays at V2, where the last success put it. This handler has no publisher set and must still
    // return a result.
    RelinkSourceCommandHandler withoutRefresh(repository, cache, monitors, nullptr, rootVolume());
    auto noSnapshot = withoutRefresh.execute(RelinkSourceCommand("FS", p("V1/Photos/2020")));
    ASSERT_TRUE(noSnapshot.isFailure());
    EXPECT_EQ(stored("SELECT rootPath FROM sourceFileSystemFolder WHERE sourceId = 2"), p("V2/Archive/2020"));
}

TEST(RelinkSourceCommand, IsStoredUnderItsCodingKeys) {
    RelinkSourceCommand command("S", "/B/Cat.lrcat");
    Platform::JSON j = command;
    EXPECT_EQ(j["targetSourceUrl"], "file:///B/Cat.lrcat");
    auto decoded = j.get<RelinkSourceCommand>();
    EXPECT_EQ(decoded.sessionUuid, command.sessionUuid);
    EXPECT_EQ(decoded.targetSourceUrl, "/B/Cat.lrcat");
    j.erase("uuid");
    EXPECT_THROW(j.get<RelinkSourceCommand>(), std::exception);
}
