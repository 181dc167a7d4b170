#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/ReaderVocabularies.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/SQLiteCatalogFixtures.h"
#include "Platform/NotificationCenter/NotificationCenter.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace CatalogKitTest;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    QuilloTest::TempDir dir{"grdb-observing"};
    fs::path catalog = dir / "Photos.lrcat";

    std::shared_ptr<TestCatalogReader> reader(CatalogHelperConfiguration configuration = {}) {
        makeCatalog(catalog, false);
        auto r = GRDBDatabaseCatalogHelper::make<TestCatalogReader>(std::optional<fs::path>(catalog), catalog,
                                                                    std::move(configuration));
        r->setTemporaryFolder(dir / "copies");
        return r;
    }
};

// Counts the notifications of one name and keeps the last one.
struct Recorder {
    std::mutex mutex;
    int count = 0;
    Platform::Notification last;
    Platform::ObserverToken token;
    explicit Recorder(const char* name)
        : token(Platform::NotificationCenter::defaultCenter().addObserver(name, nullptr,
                                                                          [this](const Platform::Notification& n) {
                                                                              std::lock_guard lock(mutex);
                                                                              ++count;
                                                                              last = n;
                                                                          })) {}
    int seen() {
        std::lock_guard lock(mutex);
        return count;
    }
};

struct Trigger : MasterTrigger {
    int calls = 0;
    double last = 0;
    void trigger(const MasterMediaDefinitionPtr&, double progress) override {
        ++calls;
        last = progress;
    }
    void trigger(CatalogError::CatalogReadError) override {}
};

} // namespace

TEST(GRDBDatabaseCatalogHelperObserving, OnlyAPlainModificationAnnouncesAChange) {
    CatalogKitLogCapture log;
    Fixture f;
    auto r = f.reader();
    Recorder will(CatalogFileNotifications::contentWillChange);
    struct Case {
        std::uint32_t flags;
        int notifications;
    };
    const std::vector<Case> cases{{0x11400, 1}, {0x11500, 0}, {0x11000, 0}, {0x10200, 0}, {0x11C00, 0}};
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        GRDBDatabaseCatalogHelper::handleFileEvents(r, {{f.catalog.string(), c.flags, 7}});
        expected += c.notifications;
        EXPECT_EQ(will.seen(), expected);
    }
    GRDBDatabaseCatalogHelper::handleFileEvents(
        r, {{f.catalog.string(), 0x11400u, 8}, {f.catalog.string() + "-wal", 0x11400u, 9}});
    EXPECT_EQ(will.seen(), expected + 2);
    EXPECT_EQ(will.last.sender, r.get());
    ASSERT_TRUE(will.last.userInfoValue<std::optional<std::string>>(CatalogFileNotifications::pathKey));
    EXPECT_EQ(*will.last.userInfoValue<std::optional<std::string>>(CatalogFileNotifications::pathKey),
              f.catalog.string() + "-wal");
    EXPECT_TRUE(log.contains("eventPath: " + f.catalog.string() + ", eventFlag: 70656, eventId: 8"));
    EXPECT_TRUE(log.contains("file modified at: " + f.catalog.string()));

    // A reader that is gone is no sender.
    std::weak_ptr<GRDBDatabaseCatalogHelper> gone = r;
    r.reset();
    GRDBDatabaseCatalogHelper::handleFileEvents(gone, {{std::nullopt, 0x11400u, 10}});
    EXPECT_EQ(will.last.sender, nullptr);
    GRDBDatabaseCatalogHelper::handleFileEvents(gone, {});
}

TEST(GRDBDatabaseCatalogHelperObserving, MonitoringSwitchesPostAndMakeOneWatcher) {
    Fixture f;
    auto r = f.reader();
    Recorder started(CatalogFileNotifications::contentDidStartMonitoring);
    Recorder stopped(CatalogFileNotifications::contentDidChange);
    r->setMonitorForChange(false);
    EXPECT_EQ(stopped.seen(), 1);
    r->setMonitorForChange(true);
    r->setMonitorForChange(true);
    EXPECT_EQ(started.seen(), 2);
    EXPECT_EQ(started.last.sender, r.get());
    EXPECT_TRUE(r->monitorForChange());
}

TEST(GRDBDatabaseCatalogHelperObserving, TheWatcherReportsChangesOfTheCatalogFile) {
    CatalogKitLogCapture log;
    Fixture f;
    auto r = f.reader();
    r->wal = fs::path(f.catalog.string() + "-wal");
    r->setMonitorForChange(true);
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_TRUE(log.contains("watching files: [\"" + f.catalog.string() + "\", \"" + f.catalog.string() + "-wal\"]"));
    {
        // The application writes its catalog.
        auto app = CorePersistence::Database::open(f.catalog.string(), {});
        app->execute("INSERT INTO photo (name) VALUES ('z.jpg')");
    }
    EXPECT_TRUE(QuilloTest::eventually([&] { return log.contains("eventPath: " + f.catalog.string() + ","); }));
    // Files beside it are not reported.
    std::ofstream(f.dir / "other.txt") << "x";
    r->unLoad();
    EXPECT_FALSE(log.contains("other.txt"));
}

TEST(GRDBDatabaseCatalogHelperObserving, LoadWithoutWatcherLogsNone) {
    CatalogKitLogCapture log;
    Fixture f;
    auto r = f.reader();
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_TRUE(log.contains("watching files: none"));
}

TEST(GRDBDatabaseCatalogHelperObserving, ProgressBlocksAndTheirTokens) {
    Fixture f;
    auto r = f.reader();
    std::vector<double> seen;
    auto token = r->addProgressObserver(ProgressScope::versionScanning,
                                        [&](const ProgressObject& p) { seen.push_back(p.fractionCompleted()); });
    auto other = r->addProgressObserver(ProgressScope::masterScanning, [&](const ProgressObject&) { seen.push_back(-1); });
    r->publishProgress(ProgressScope::versionScanning);
    EXPECT_TRUE(seen.empty()) << "no progress object yet";
    auto progress = std::make_shared<ProgressObject>(4);
    progress->setCompletedUnitCount(1);
    r->setProgress(ProgressScope::versionScanning, progress);
    r->publishProgress(ProgressScope::versionScanning);
    EXPECT_EQ(seen, (std::vector<double>{0.25}));
    token->invalidate();
    r->publishProgress(ProgressScope::versionScanning);
    EXPECT_EQ(seen.size(), 1u);
    // A token of a released reader does nothing.
    r.reset();
    other->invalidate();
}

TEST(GRDBDatabaseCatalogHelperObserving, UnloadForgetsObservers) {
    Fixture f;
    auto r = f.reader();
    int calls = 0;
    auto token = r->addProgressObserver(ProgressScope::videoScanning, [&](const ProgressObject&) { ++calls; });
    r->setProgress(ProgressScope::videoScanning, std::make_shared<ProgressObject>(1));
    r->unLoad();
    r->publishProgress(ProgressScope::videoScanning);
    EXPECT_EQ(calls, 0);
}

TEST(GRDBDatabaseCatalogHelperObserving, OptionsAreAddedAndRemovedByKind) {
    CatalogKitLogCapture log;
    Fixture f;
    using Option = CatalogHelperConfigurationOption;
    auto r = f.reader(CatalogHelperConfiguration{Option::sizeLimit(5), Option::Kind::skipReadAdjustments,
                                                 Option::sizeLimit(5)});
    r->addConfigurationOption(Option::Kind::skipProgressMonitoring);
    EXPECT_TRUE(r->configuration().contains(Option::Kind::skipProgressMonitoring));
    EXPECT_TRUE(log.contains("-----------------------------------------\nCatalog Access Modification\n - adding: " +
                             Option(Option::Kind::skipProgressMonitoring).description() +
                             "\n-----------------------------------------"));
    r->removeConfigurationOption(Option::sizeLimit(5));
    EXPECT_FALSE(r->configuration().contains(Option::sizeLimit(5)));
    EXPECT_EQ(r->configuration().size(), 2u);
    int removals = 0;
    for (const auto& line : log.lines())
        removals += line.find(" - removing: ") != std::string::npos;
    EXPECT_EQ(removals, 2);
}

TEST(GRDBDatabaseCatalogHelperObserving, QueriesOnTheOpenCatalog) {
    CatalogKitLogCapture log;
    Fixture f;
    auto r = f.reader();
    EXPECT_TRUE(r->allStrings("SELECT folder FROM photo", "folder").empty()) << "not loaded";
    EXPECT_TRUE(log.lines().empty() || !log.contains("Unexpected DB error"));
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_EQ(r->allStrings("SELECT folder FROM photo", "folder"), (std::set<std::string>{"Trips", "Home"}));
    EXPECT_EQ(r->allStrings("SELECT name FROM photo WHERE folder = ?", "name", {CorePersistence::DatabaseValue(std::string("Trips"))}),
              (std::set<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(r->allStrings("SELECT id FROM photo", "id"), std::set<std::string>{}) << "not text";
    EXPECT_TRUE(r->allStrings("SELECT nothing FROM nowhere", "nothing").empty());
    EXPECT_TRUE(log.contains("Unexpected DB error while executing SELECT nothing FROM nowhere"));
    r->database()->read([](CorePersistence::Database& db) {
        EXPECT_EQ(GRDBDatabaseCatalogHelper::fetchInt(db, "SELECT count(*) FROM photo"), 4);
        EXPECT_EQ(GRDBDatabaseCatalogHelper::fetchInt(db, "SELECT NULL"), std::nullopt);
        EXPECT_EQ(GRDBDatabaseCatalogHelper::fetchInt(db, "SELECT id FROM photo WHERE 0"), std::nullopt);
        EXPECT_EQ(GRDBDatabaseCatalogHelper::fetchInt(db, "SELECT broken("), std::nullopt);
    });
}

TEST(GRDBDatabaseCatalogHelperObserving, TargetReceivesMastersUntilUnload) {
    Fixture f;
    auto r = f.reader();
    auto trigger = std::make_shared<Trigger>();
    r->notifyTarget(nullptr, 0.1);
    r->setTarget(trigger);
    r->notifyTarget(nullptr, 0.5);
    EXPECT_EQ(trigger->calls, 1);
    EXPECT_EQ(trigger->last, 0.5);
    r->unLoad();
    r->notifyTarget(nullptr, 0.9);
    EXPECT_EQ(trigger->calls, 1);
}

namespace {
struct Album : AlbumDefinition {
    std::string id;
    std::optional<std::string> parent;
    Album(std::string id, std::optional<std::string> parent) : id(std::move(id)), parent(std::move(parent)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> parentUuid() const override { return parent; }
    std::string name() const override { return "Album " + id; }
    std::set<std::string> versionsUuids() const override { return {}; }
};

class AlbumsReader : public TestCatalogReader, public virtual HasAlbums {
public:
    using TestCatalogReader::TestCatalogReader;
    std::vector<AlbumDefinitionPtr> list;
    std::set<std::string> albumIds() override { return {}; }
    std::vector<AlbumDefinitionPtr> albums() override { return list; }
    AlbumDefinitionPtr album(const std::string&) override { return nullptr; }
    std::optional<bool> isRootAlbum(const std::string&) override { return std::nullopt; }
};
} // namespace

TEST(GRDBDatabaseCatalogHelperObserving, TheOrganisationIndexIsBuiltAfterEachLoad) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = GRDBDatabaseCatalogHelper::make<AlbumsReader>(std::optional<fs::path>(f.catalog), f.catalog);
    r->list = {std::make_shared<Album>("root", std::nullopt), std::make_shared<Album>("trips", "root"),
               std::make_shared<Album>("2024", "trips")};
    EXPECT_FALSE(r->root()) << "empty before the load";
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    ASSERT_TRUE(r->root());
    EXPECT_EQ(r->root()->uuid(), "root");
    auto chain = r->path("2024", true);
    ASSERT_TRUE(chain);
    std::vector<std::string> ids;
    for (const auto& node : *chain)
        ids.push_back(node->uuid());
    EXPECT_EQ(ids, (std::vector<std::string>{"root", "trips", "2024"}));
    EXPECT_TRUE(r->hasChildren(Album("trips", "root")));
    EXPECT_FALSE(r->hasChildren(Album("2024", "trips")));
    r->unLoad();
    EXPECT_FALSE(r->root());
    EXPECT_FALSE(r->path("2024", true));
    EXPECT_FALSE(r->hasChildren(Album("trips", "root")));
}
