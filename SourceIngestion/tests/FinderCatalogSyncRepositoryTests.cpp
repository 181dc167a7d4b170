/*
 * Exercises the storing of folder-tree snapshots in the finderFile table and the import of such a
 * snapshot from a JSON file. Each test builds an in-memory FinderCatalogIntegrity, saves it for a
 * source already added to the database, and compares the uuids left in the table. A save replaces
 * the stored snapshot, but what it may remove depends on the disk: entries still present there are
 * kept, and an unreachable root blocks removals altogether. The save that runs inside the caller's
 * own write has no such protection, and the migration goes through a caller's write as well.
 */
#include <gtest/gtest.h>

#include "MaintenanceFixtures.h"
#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"
#include "SourceIngestion/Shared/Infrastructure/FinderIntegrityMigration.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CatalogKit::FinderCatalogIntegrity;
using CatalogKit::FinderFile;
namespace fs = std::filesystem;

namespace {

// One instant, cut to whole seconds, serves all entries and saves, so two snapshots built by
// separate calls differ only where a test changes them on purpose.
const Platform::Date kDate = std::chrono::time_point_cast<std::chrono::seconds>(Platform::now());

// The parent is named by its node identity, not by its uuid, and is nullopt for the root alone.
// Callers set the uuid afterwards.
FinderFile entry(const std::string& name, FinderFile::FileType type, const std::string& node,
                 std::optional<std::string> parent) {
    return FinderFile::make(name, type, kDate, kDate, kDate, node, std::move(parent));
}

// root (S1) > a > x.jpg, y.jpg; root > b
struct Snapshot {
    // Starts with the root only, so a bare Snapshot stands for a scan that found nothing below it.
    explicit Snapshot(const fs::path& root) : integrity(rootEntry(), root, kDate, kDate) {}
    static FinderFile rootEntry() {
        auto r = entry("photos", FinderFile::FileType::folder, "NR", std::nullopt);
        // The root entry carries the uuid of the source itself, the same value storedUuids selects
        // by.
        r.uuid = "S1";
        return r;
    }
    FinderCatalogIntegrity integrity;
};

// Links go through node identities: x.jpg has parent "NA", the node of folder a, whose own parent
// "NR" is the root. With both flags at their default the snapshot holds five entries, S1, A, B, X
// and Y.
FinderCatalogIntegrity full(const fs::path& root, bool withY = true, bool withB = true) {
    Snapshot s(root);
    auto a = entry("a", FinderFile::FileType::folder, "NA", "NR");
    a.uuid = "A";
    s.integrity.addFolder(a);
    if (withB) {
        auto b = entry("b", FinderFile::FileType::folder, "NB", "NR");
        b.uuid = "B";
        s.integrity.addFolder(b);
    }
    auto x = entry("x.jpg", FinderFile::FileType::file, "NX", "NA");
    x.uuid = "X";
    s.integrity.addFile(x);
    if (withY) {
        auto y = entry("y.jpg", FinderFile::FileType::file, "NY", "NA");
        y.uuid = "Y";
        s.integrity.addFile(y);
    }
    return s.integrity;
}

// The result includes the root's own row, so a snapshot with nothing below the root still yields
// {"S1"}.
std::set<std::string> storedUuids(MaintenanceDatabase& app) {
    auto list = app.read([](CorePersistence::Database& db) {
        return db.fetchValues<std::string>("SELECT uuid FROM finderFile WHERE catalogIntegrityUuid = 'S1'");
    });
    return {list.begin(), list.end()};
}

} // namespace

TEST(FinderCatalogSyncRepository, SavesAndReadsASnapshot) {
    QuilloTest::TempDir disk;
    MaintenanceDatabase app;
    app.addSource(1, "S1", Persistence::FileURL::text(disk.path()));
    FinderCatalogSyncRepository repository(app.connection);
    repository.save(full(disk.path()), kDate);
    EXPECT_EQ(storedUuids(app), (std::set<std::string>{"S1", "A", "B", "X", "Y"}));

    auto read = repository.getIntegrity("S1", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rootFolder.uuid, "S1");
    // Five rows are stored but two folders come back, because the root is held apart in
    // rootFolder.
    ASSERT_EQ(read->folders().size(), 2u);
    EXPECT_EQ(read->folders()[0].uuid, "A");
    EXPECT_EQ(read->files().size(), 2u);
    EXPECT_FALSE(repository.getIntegrity("NOPE", true));

    // Unchanged entries are not written again; a changed one keeps its row.
    const auto idOfX = app.count("SELECT id FROM finderFile WHERE uuid = 'X'");
    auto changed = full(disk.path());
    auto files = changed.files();
    // The second snapshot repeats the first entry by entry except for the date of x.jpg, so that
    // is the only difference the save has to find.
    Snapshot again(disk.path());
    for (const auto& f : changed.folders())
        again.integrity.addFolder(f);
    auto x = files[0];
    x.contentModificationDate = kDate + std::chrono::hours(1);
    again.integrity.addFile(x);
    again.integrity.addFile(files[1]);
    repository.save(again.integrity, kDate);
    // An equal row id shows that x.jpg was updated in place; a delete followed by an insert could
    // have given it a new id.
    EXPECT_EQ(app.count("SELECT id FROM finderFile WHERE uuid = 'X'"), idOfX);

    app.write([](CorePersistence::Database& db) { db.execute("UPDATE source SET status = 2 WHERE id = 1"); });
    // The flag decides whether a source with status 2 still yields its snapshot: false gives
    // nothing, true gives it. An unknown uuid gives nothing even with true.
    EXPECT_FALSE(repository.getIntegrity("S1", false));
    EXPECT_TRUE(repository.getIntegrity("S1", true));
}

TEST(FinderCatalogSyncRepository, KeepsEntriesAScanMissedWhileTheyAreOnDisk) {
    QuilloTest::TempDir disk;
    disk.write("a/x.jpg", "x");
    fs::create_directories(disk.path() / "b");
    MaintenanceDatabase app;
    app.addSource(1, "S1", Persistence::FileURL::text(disk.path()));
    QuilloTest::RecordingLogger log;
    FinderCatalogSyncRepository repository(app.connection, log.logger());
    repository.save(full(disk.path()), kDate);

    // A scan that saw neither a nor b: x is on disk (and with it a), y is not, b is.
    Snapshot partial(disk.path());
    repository.save(partial.integrity, kDate);
    // Of the four entries the partial scan lacks, only y.jpg has no file behind it, so 5 - 1 = 4
    // rows stay.
    EXPECT_EQ(storedUuids(app), (std::set<std::string>{"S1", "A", "B", "X"}));
    EXPECT_EQ(log.linesContaining("file(s) still on disk kept in the snapshot").size(), 1u);

    // The migration save keeps nothing back.
    app.write([&](CorePersistence::Database& db) { repository.save(db, partial.integrity, kDate); });
    EXPECT_EQ(storedUuids(app), (std::set<std::string>{"S1"}));
}

TEST(FinderCatalogSyncRepository, RemovesNothingWhileTheRootIsUnreachable) {
    QuilloTest::TempDir disk;
    MaintenanceDatabase app;
    app.addSource(1, "S1", "file:///offline/photos/");
    QuilloTest::RecordingLogger log;
    FinderCatalogSyncRepository repository(app.connection, log.logger());
    repository.save(full("/offline/photos"), kDate);
    // The second save would reduce five rows to the root, which makes the 4 removals named in the
    // log line. With the root missing, absence on disk proves nothing about the entries.
    repository.save(Snapshot("/offline/photos").integrity, kDate);
    EXPECT_EQ(storedUuids(app).size(), 5u);
    EXPECT_EQ(log.linesContaining("[FinderIntegrity] source root unreachable at /offline/photos: 4 snapshot removal(s) "
                                  "skipped")
                  .size(),
              1u);
}

TEST(FinderIntegrityMigration, ImportsAFormerIntegrityFileInsideTheCallersAccess) {
    QuilloTest::TempDir disk;
    MaintenanceDatabase app;
    app.addSource(1, "S1", Persistence::FileURL::text(disk.path()));
    auto file = disk.write("integrity/S1/tavik-integrity.json", full(disk.path()).encodeIntegrityJSON());
    auto repository = std::make_shared<FinderCatalogSyncRepository>(app.connection);
    FinderIntegrityMigration migration(repository);
    // The import uses the caller's handle, so its rows belong to the caller's write, and a failure
    // comes out of app.write as an exception.
    app.write([&](CorePersistence::Database& db) { migration.save(db, file, "S1", kDate); });
    EXPECT_EQ(storedUuids(app), (std::set<std::string>{"S1", "A", "B", "X", "Y"}));

    // A damaged file, a missing one or one of another source saves nothing.
    app.addSource(2, "S2", Persistence::FileURL::text(disk.path() / "other"));
    auto damaged = disk.write("integrity/S2/tavik-integrity.json", "{\"rootFolder\":");
    // The last path is the valid file of S1 offered for S2, which shows that the import compares
    // the file's source with the one asked for.
    for (const auto& path : {damaged, disk.path() / "integrity/S3/tavik-integrity.json", file})
        EXPECT_ANY_THROW(app.write([&](CorePersistence::Database& db) { migration.save(db, path, "S2", kDate); }))
            << path;
    EXPECT_EQ(app.read([](CorePersistence::Database& db) {
                  return *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM finderFile WHERE catalogIntegrityUuid = 'S2'");
              }),
              0);
}
