#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "CatalogKit/Catalogs/ReaderVocabularies.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/SQLiteCatalogFixtures.h"
#include "CorePersistence/Database/DatabaseError.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace CatalogKitTest;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    QuilloTest::TempDir dir{"grdb-reader"};
    fs::path catalog = dir / "Photos.lrcat";
    fs::path copies = dir / "copies";

    std::shared_ptr<TestCatalogReader> reader(bool copy = false) {
        auto r = GRDBDatabaseCatalogHelper::make<TestCatalogReader>(std::optional<fs::path>(catalog), catalog);
        if (r) {
            r->copy = copy;
            r->setTemporaryFolder(copies);
        }
        return r;
    }
};

// A gate that the loading step waits on until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    void enterAndWait() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

std::shared_ptr<TestCatalogReader> gateReader(Fixture& f) {
    auto r = f.reader();
    r->openDatabase = false;
    return r;
}

// Starts `count` callers while the first load is held in its step, lets them
// read their arrival, then ends the first load.
std::vector<bool> burst(TestCatalogReader& reader, Gate& gate, const std::vector<CatalogLoadingHint>& hints) {
    std::vector<std::thread> threads;
    std::vector<int> results(hints.size() + 1, -1);
    threads.emplace_back([&] {
        try {
            results[0] = reader.load(CatalogLoadingHint::standard);
        } catch (...) {
            results[0] = 2;
        }
    });
    gate.waitUntilEntered();
    for (std::size_t i = 0; i < hints.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                results[i + 1] = reader.load(hints[i]);
            } catch (...) {
                results[i + 1] = 2;
            }
        });
    // The callers only need to have read their arrival count; they then wait on the gate's lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate.release();
    for (auto& t : threads)
        t.join();
    std::vector<bool> ok;
    for (int r : results)
        ok.push_back(r == 1);
    return ok;
}

} // namespace

// MARK: - Construction

TEST(GRDBDatabaseCatalogHelper, ConstructionRefusesUnusableLocations) {
    Fixture f;
    EXPECT_FALSE(f.reader()) << "nothing at the location";
    makeCatalog(f.catalog, false);
    EXPECT_TRUE(f.reader());
    EXPECT_FALSE(GRDBDatabaseCatalogHelper::make<TestCatalogReader>(std::optional<fs::path>(), f.catalog));
    EXPECT_FALSE(GRDBDatabaseCatalogHelper::make<TestCatalogReader>(std::optional<fs::path>(f.catalog), fs::path()))
        << "no main database";
    auto package = std::make_shared<TestCatalogReader>(std::optional<fs::path>(f.catalog), f.catalog);
    package->package = true;
    EXPECT_FALSE(package->hasUsableLocation()) << "a file where a package is expected";
    auto folder = std::make_shared<TestCatalogReader>(std::optional<fs::path>(f.dir.path()), f.catalog);
    EXPECT_FALSE(folder->hasUsableLocation());
    folder->package = true;
    EXPECT_TRUE(folder->hasUsableLocation());
}

// MARK: - The load gate

TEST(GRDBDatabaseCatalogHelperGate, FirstLoadRunsEveryStepAndNextLoadRunsAgain) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = gateReader(f);
    EXPECT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_EQ(r->preLoads, 1);
    EXPECT_EQ(r->loads, 1);
    EXPECT_EQ(r->rebuilds, 1);
    ASSERT_TRUE(r->lastLoad());
    EXPECT_EQ(r->lastLoad()->rank, 1);
    EXPECT_TRUE(r->lastLoad()->succeeded);
    // No load ran while this call waited, so it loads itself.
    EXPECT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_EQ(r->loads, 2);
    EXPECT_EQ(r->startedLoads(), 2);
}

TEST(GRDBDatabaseCatalogHelperGate, ManyWaitingCallersShareOneFurtherLoad) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = gateReader(f);
    Gate gate;
    r->step = [&](int number, CatalogLoadingHint) {
        if (number == 1)
            gate.enterAndWait();
        return true;
    };
    auto ok = burst(*r, gate, std::vector<CatalogLoadingHint>(12, CatalogLoadingHint::standard));
    for (bool each : ok)
        EXPECT_TRUE(each);
    EXPECT_EQ(r->loads, 2) << "the running load, then one for all who waited";
    EXPECT_EQ(r->preLoads, 2);
    EXPECT_EQ(r->rebuilds, 2);
}

struct FurtherLoadCase {
    const char* name;
    std::function<bool(int)> second; // the result of load 2 (may throw)
    CatalogLoadingHint secondHint;
    int expectedLoads;
};

TEST(GRDBDatabaseCatalogHelperGate, AFailedOrOtherHintLoadIsNotShared) {
    const std::vector<FurtherLoadCase> cases{
        {"success", [](int) { return true; }, CatalogLoadingHint::standard, 2},
        {"false", [](int) { return false; }, CatalogLoadingHint::standard, 3},
        {"throws", [](int) -> bool { throw CatalogError::cannotLoad("broken"); }, CatalogLoadingHint::standard, 3},
        {"other hint", [](int) { return true; }, CatalogLoadingHint::forceCopy, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        makeCatalog(f.catalog, false);
        auto r = gateReader(f);
        Gate gate;
        Gate second;
        r->step = [&](int number, CatalogLoadingHint) {
            if (number == 1)
                gate.enterAndWait();
            if (number == 2)
                return c.second(number);
            return true;
        };
        // B runs load 2 with its hint; C (standard) waits behind it.
        std::thread a([&] { r->load(CatalogLoadingHint::standard); });
        gate.waitUntilEntered();
        std::thread b([&] {
            try {
                r->load(c.secondHint);
            } catch (...) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bool cResult = false;
        std::thread cThread([&] { cResult = r->load(CatalogLoadingHint::standard); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.release();
        a.join();
        b.join();
        cThread.join();
        EXPECT_TRUE(cResult);
        EXPECT_EQ(r->loads, c.expectedLoads);
    }
}

TEST(GRDBDatabaseCatalogHelperGate, FailingLoadsAreRunByEveryWaiter) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = gateReader(f);
    Gate gate;
    r->step = [&](int number, CatalogLoadingHint) -> bool {
        if (number == 1)
            gate.enterAndWait();
        throw CatalogError::cannotLoad("locked");
    };
    auto ok = burst(*r, gate, std::vector<CatalogLoadingHint>(8, CatalogLoadingHint::standard));
    for (bool each : ok)
        EXPECT_FALSE(each);
    EXPECT_EQ(r->loads, 9);
    EXPECT_EQ(r->rebuilds, 0) << "a step that throws ends the load";
    EXPECT_FALSE(r->lastLoad()->succeeded);
}

TEST(GRDBDatabaseCatalogHelperGate, NestedLoadOnTheLoadingThreadRunsItsOwnLoad) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = gateReader(f);
    r->step = [&](int number, CatalogLoadingHint hint) {
        if (number == 1) {
            EXPECT_TRUE(r->load(hint));
        }
        return true;
    };
    EXPECT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_EQ(r->loads, 2);
}

TEST(GRDBDatabaseCatalogHelperGate, UnloadBetweenLoadAndTestMakesTheWaiterLoad) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = gateReader(f);
    Gate gate;
    r->step = [&](int number, CatalogLoadingHint) {
        if (number == 1)
            gate.enterAndWait();
        return true;
    };
    std::thread a([&] { r->load(CatalogLoadingHint::standard); });
    gate.waitUntilEntered();
    std::thread b([&] { r->load(CatalogLoadingHint::standard); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.release();
    a.join();
    b.join();
    // Load 2 ended well; the unload comes before the next caller tests.
    r->unLoad();
    EXPECT_FALSE(r->lastLoad());
    EXPECT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_EQ(r->loads, 3);
}

// MARK: - Opening the catalog

TEST(GRDBDatabaseCatalogHelper, OpensACatalogInPlaceReadOnlyAndLeavesItUntouched) {
    CatalogKitLogCapture log;
    Fixture f;
    makeCatalog(f.catalog, false);
    const auto before = fileBytes(f.catalog);
    auto r = f.reader();
    r->wal = fs::path(f.catalog.string() + "-wal"); // named, not there
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_EQ(r->currentLockKey(), "TAVIK Loader Reader");
    EXPECT_EQ(r->databaseUrlInUse(), f.catalog);
    EXPECT_FALSE(r->openedACopy());
    EXPECT_TRUE(r->pathsOfTemporaryFiles().empty());
    EXPECT_EQ(r->locks, 1);
    auto db = r->database();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->read([](CorePersistence::Database& d) { return *d.fetchValue<std::int64_t>("SELECT count(*) FROM photo"); }),
              4);
    EXPECT_THROW(db->write([](CorePersistence::Database& d) { d.execute("DELETE FROM photo"); }),
                 CorePersistence::DatabaseError);
    EXPECT_TRUE(log.contains("database used from original location " + f.catalog.string() +
                             ". Temporary file count: 0."));
    r->unLoad();
    EXPECT_EQ(r->unlocks, 1);
    EXPECT_EQ(fileBytes(f.catalog), before);
    EXPECT_FALSE(fs::exists(f.catalog.string() + "-wal"));
    EXPECT_FALSE(fs::exists(f.catalog.string() + "-shm"));
    EXPECT_FALSE(r->load(CatalogLoadingHint::standard)) << "a closed reader is not reopened";
}

TEST(GRDBDatabaseCatalogHelper, ACatalogWithAWriteAheadLogIsReadFromAConsistentCopy) {
    CatalogKitLogCapture log;
    Fixture f;
    // The application still has the catalog open: its last rows live only in the log.
    auto app = makeCatalog(f.catalog, true);
    app->execute("INSERT INTO photo (name, folder) VALUES ('e.jpg', 'Home')");
    const fs::path wal = f.catalog.string() + "-wal";
    ASSERT_TRUE(fs::exists(wal));
    const auto mainBefore = fileBytes(f.catalog);
    const auto walBefore = fileBytes(wal);

    auto r = f.reader(false);
    r->wal = wal;
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_TRUE(r->openedACopy());
    EXPECT_EQ(r->locks, 0) << "no lock is taken for a copy";
    auto copy = *r->databaseUrlInUse();
    EXPECT_EQ(copy.parent_path(), f.copies / "Lightroom Classic");
    EXPECT_EQ(copy.extension(), ".db");
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(r->database()->read([](CorePersistence::Database& d) {
        return *d.fetchValue<std::int64_t>("SELECT count(*) FROM photo");
    }),
              5);
    EXPECT_EQ(r->pathsOfTemporaryFiles(),
              (std::set<std::string>{copy.string(), copy.string() + "-wal", copy.string() + "-shm"}));
    EXPECT_EQ(fileBytes(f.catalog), mainBefore);
    EXPECT_EQ(fileBytes(wal), walBefore);
    r->unLoad();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
    EXPECT_TRUE(log.contains("Removed temporary file " + copy.filename().string() + "."));
}

TEST(GRDBDatabaseCatalogHelper, ACatalogInLogModeWithoutItsLogIsCopiedToo) {
    Fixture f;
    makeCatalog(f.catalog, true).reset(); // closed cleanly: the log is folded back and removed
    ASSERT_FALSE(fs::exists(f.catalog.string() + "-wal"));
    auto r = f.reader(false);
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    EXPECT_TRUE(r->openedACopy());
    r->unLoad();
    EXPECT_FALSE(fs::exists(f.catalog.string() + "-wal"));
    EXPECT_FALSE(fs::exists(f.catalog.string() + "-shm"));
}

TEST(GRDBDatabaseCatalogHelper, FreeSpaceMustHoldTwiceTheDatabase) {
    struct Case {
        const char* name;
        std::function<std::optional<std::int64_t>(std::int64_t size)> capacity;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {"exactly twice", [](std::int64_t size) { return 2 * size; }, std::nullopt},
        {"one byte less", [](std::int64_t size) { return 2 * size - 1; }, "GRDBCatalogHelper.NotEnoughSpaceOnDisk"},
        {"negative", [](std::int64_t) { return -1; }, "GRDBCatalogHelper.NotEnoughSpaceOnDisk"},
        {"unknown", [](std::int64_t) { return std::nullopt; }, std::nullopt},
        {"cannot ask", [](std::int64_t) -> std::optional<std::int64_t> { throw std::runtime_error("statfs"); },
         "GRDBCatalogHelper.CannotDetermineIfCopyCanBeMade"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        makeCatalog(f.catalog, false);
        auto size = static_cast<std::int64_t>(fs::file_size(f.catalog));
        auto r = f.reader(true);
        r->setCapacityProvider([&](const fs::path&) { return c.capacity(size); });
        if (!c.error) {
            EXPECT_TRUE(r->load(CatalogLoadingHint::standard));
            EXPECT_TRUE(r->openedACopy());
            continue;
        }
        try {
            r->load(CatalogLoadingHint::standard);
            ADD_FAILURE() << "loaded";
        } catch (const CatalogError& e) {
            EXPECT_EQ(e.code(), CatalogError::Code::cannotLoad);
            EXPECT_EQ(e.payload(), c.error);
        }
        EXPECT_FALSE(r->database());
        EXPECT_TRUE(fs::is_empty(r->databaseUrlInUse()->parent_path())) << "nothing is copied";
        EXPECT_FALSE(r->load(CatalogLoadingHint::standard)) << "the planned copy stays recorded";
    }
}

TEST(GRDBDatabaseCatalogHelper, ANotADatabaseFileFailsToLoad) {
    Fixture f;
    std::ofstream(f.catalog) << "not a database at all, just text that is long enough";
    auto r = f.reader();
    EXPECT_THROW(r->load(CatalogLoadingHint::standard), CatalogError);
    EXPECT_FALSE(r->lastLoad()->succeeded);
}

TEST(GRDBDatabaseCatalogHelper, UnloadOfANeverLoadedReader) {
    CatalogKitLogCapture log;
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = f.reader();
    r->unLoad();
    EXPECT_TRUE(log.contains("Freeing database at location ?."));
    EXPECT_EQ(r->unlocks, 1);
    EXPECT_FALSE(r->database());
}

TEST(GRDBDatabaseCatalogHelper, ALoadedReaderAskedWithAnotherHintAnswersAtOnce) {
    Fixture f;
    makeCatalog(f.catalog, false);
    auto r = f.reader();
    ASSERT_TRUE(r->load(CatalogLoadingHint::standard));
    auto db = r->database();
    EXPECT_TRUE(r->load(CatalogLoadingHint::forceCopy));
    EXPECT_EQ(r->database(), db);
    EXPECT_EQ(r->loads, 2);
}
