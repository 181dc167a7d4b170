/*
 * Starts the built program as a child process on temporary root folders and checks that a start
 * either completes its migrations or stops without losing data. Most tests prepare a root in a
 * chosen state, such as older, foreign, damaged or too new, then run the program and inspect its
 * exit status, its standard error, the databases and the Backups folder. Direct database access
 * goes through short-lived queues, closed before the next start so that the program finds the
 * files at rest. The helpers below plant and count probe rows, which show whether a database or
 * its archived copy is complete.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "FrontEndSupport.h"
#include "Persistence/DatabaseBackup/ZipArchive.h"
#include "Persistence/Migrations/DatabasesSettings.h"

namespace fs = std::filesystem;
using namespace FrontEndTestSupport;
using CorePersistence::Database;
using CorePersistence::DatabaseQueue;

namespace {

// The schema versions the older databases are built at; they return in the expected archive names,
// as in Quillo-v35.zip and QuilloUserData-v19.zip.
constexpr std::uint64_t kOlderCatalog = 35;
constexpr std::uint64_t kOlderUserData = 19;

// Permission bits of the entry itself, since lstat does not follow a link. The zeroed struct makes
// a missing file read as 0, which matches neither 0600 nor 0700.
unsigned mode(const fs::path& file) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st.st_mode & 0777;
}

// Reads one integer through a connection of its own, closed on return. A query without a value
// gives -1, which no row count can equal.
std::int64_t scalar(const fs::path& file, const std::string& sql) {
    DatabaseQueue q(file.string());
    return q.read([&](Database& db) { return db.fetchValue<std::int64_t>(sql).value_or(-1); });
}

// Rows of a table of our own, so that every copy can be checked for them.
void addProbeRows(const fs::path& file, int count) {
    DatabaseQueue q(file.string());
    q.write([&](Database& db) {
        // The table is unknown to the program's schema, so its rows must come through migration
        // and archiving untouched. The 200-character payloads make the table span many pages once
        // there are hundreds of rows.
        db.execute("CREATE TABLE probe (n INTEGER NOT NULL, payload TEXT NOT NULL)");
        for (int n = 0; n < count; ++n)
            db.execute("INSERT INTO probe VALUES (?, ?)",
                       CorePersistence::arguments(std::int64_t(n), std::string(200, char('a' + n % 26))));
    });
}

// Unpacks into a temporary folder and counts the probe rows there, so the archive itself is never
// opened as a database. With a version given, the copy must also record that version, which tells
// an archive taken before the migration from one taken during or after it.
std::int64_t probeRowsInArchive(const fs::path& archive, const std::string& file,
                                std::optional<std::uint64_t> version = std::nullopt) {
    TempDir out;
    auto names = Persistence::unpackArchive(archive, out.path());
    EXPECT_EQ(names, std::vector<std::string>{file}) << "one self-contained database file";
    if (version) { // the state before the migration, not a half-migrated one
        EXPECT_EQ(scalar(out.path() / file, "SELECT version FROM appConfiguration"), std::int64_t(*version));
    }
    return scalar(out.path() / file, "SELECT COUNT(*) FROM probe");
}

// A root folder as a user of an older build left it.
void makeOlderRoot(const fs::path& root, int probeRows) {
    fs::create_directories(root);
    // The helper returns the version it recorded, so a root that did not reach 35 is reported here
    // rather than as a puzzling failure later.
    ASSERT_EQ(
        migrateAsAnEarlierBuild(root, "Quillo", Persistence::DatabasesSettings::makeApp(), kOlderCatalog),
        kOlderCatalog);
    addProbeRows(root / "Quillo.sqlite", probeRows);
}

} // namespace

TEST(StartUpSafetyTests, EachDatabaseAboutToMigrateIsArchivedOnItsOwnAccount) {
    TempDir home;
    auto root = home.path() / "data";
    // The first start brings every database up to date; only the user data is then replaced by an
    // older one, leaving a root with just one database to migrate.
    ASSERT_TRUE(quillo({"--root", root.string()}, home.path()).succeeded());
    // The -wal and -shm files go too, because SQLite could otherwise apply a leftover log to the
    // new database of the same name.
    for (const char* companion : {".sqlite", ".sqlite-wal", ".sqlite-shm"})
        fs::remove(root / (std::string("QuilloUserData") + companion));
    auto recorded = migrateAsAnEarlierBuild(root, "QuilloUserData",
                                            Persistence::DatabasesSettings::makeUserData(), kOlderUserData);
    ASSERT_EQ(recorded, kOlderUserData);
    addProbeRows(root / "QuilloUserData.sqlite", 3);

    auto result = quillo({"--root", root.string()}, home.path());
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    auto archives = filesEndingWith(root / "Backups", ".zip");
    ASSERT_EQ(archives.size(), 1u) << "the current catalog is not archived";
    EXPECT_EQ(archives[0].filename(), "QuilloUserData-v" + std::to_string(kOlderUserData) + ".zip");
    EXPECT_EQ(probeRowsInArchive(archives[0], "QuilloUserData.sqlite", kOlderUserData), 3);
}

// The second schema shows that sharing table names, even appConfiguration, is not enough for a
// file to be accepted as the program's own.
TEST(StartUpSafetyTests, AForeignSQLiteFileIsRefusedAndLeftByteForByte) {
    // Another application's database; the second also has table names of ours.
    for (const char* schema : {"CREATE TABLE notes (a); INSERT INTO notes VALUES ('x')",
                               "CREATE TABLE source (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO source "
                               "VALUES (1, 'theirs'); CREATE TABLE appConfiguration (v)"}) {
        TempDir home;
        auto root = home.path() / "data";
        fs::create_directories(root);
        {
            DatabaseQueue q((root / "Quillo.sqlite").string());
            q.write([&](Database& db) { db.execute(schema); });
        }
        // Taken after the queue has closed, so the bytes compared later are those of a file nobody
        // is writing.
        const auto before = contents(root / "Quillo.sqlite");
        auto result = quillo({"--root", root.string()}, home.path());
        EXPECT_EQ(result.terminationStatus, 1) << result.standardOutput;
        EXPECT_NE(result.standardError.find("not a Quillo database"), std::string::npos)
            << result.standardError;
        EXPECT_EQ(contents(root / "Quillo.sqlite"), before);
        // A -wal file would mean the foreign database had been opened for writing, and a user data
        // file that the start had gone on to the other databases.
        EXPECT_FALSE(fs::exists(root / "Quillo.sqlite-wal"));
        EXPECT_FALSE(fs::exists(root / "QuilloUserData.sqlite"));
    }
}

// The catalog alone could be migrated, but the user data claims version 999. All versions must
// therefore be checked before the first database is pruned, archived or migrated.
TEST(StartUpSafetyTests, ADatabaseTooNewForThisBuildStopsStartUpBeforeAnyDatabaseChanges) {
    TempDir home;
    auto root = home.path() / "data";
    makeOlderRoot(root, 3);
    {
        // A deleted source's rows, which the catalog's pre-migration pruning would remove.
        CorePersistence::Configuration withoutForeignKeys;
        // With foreign keys enforced, SQLite could reject a row whose source 999 does not exist.
        withoutForeignKeys.foreignKeysEnabled = false;
        DatabaseQueue q((root / "Quillo.sqlite").string(), withoutForeignKeys);
        q.write([](Database& db) { db.execute("INSERT INTO sourceVolume (sourceId) VALUES (999)"); });
    }
    migrateAsAnEarlierBuild(root, "QuilloUserData", Persistence::DatabasesSettings::makeUserData(), 27);
    {
        DatabaseQueue q((root / "QuilloUserData.sqlite").string());
        q.write([](Database& db) { db.execute("UPDATE appConfiguration SET version = 999"); });
    }
    auto result = quillo({"--root", root.string()}, home.path());
    EXPECT_EQ(result.terminationStatus, 1);
    EXPECT_NE(result.standardError.find("nothing was changed"), std::string::npos) << result.standardError;
    EXPECT_TRUE(filesEndingWith(root / "Backups", ".zip").empty());
    // The orphaned row is still there, so not even the pruning ran, and the catalog still records
    // version 35.
    EXPECT_EQ(scalar(root / "Quillo.sqlite", "SELECT COUNT(*) FROM sourceVolume WHERE sourceId = 999"), 1);
    EXPECT_EQ(scalar(root / "Quillo.sqlite", "SELECT version FROM appConfiguration"),
              std::int64_t(kOlderCatalog));
}

TEST(StartUpSafetyTests, AnUnreadableVersionStopsStartUpAndTouchesNothing) {
    TempDir home;
    auto root = home.path() / "data";
    makeOlderRoot(root, 3);
    {
        DatabaseQueue q((root / "Quillo.sqlite").string());
        // SQLite keeps text that is not a number as text even in an integer column, so the stored
        // version cannot be read as one.
        q.write([](Database& db) { db.execute("UPDATE appConfiguration SET version = 'thirty-five'"); });
        // Moves the change from the write-ahead log into the main file, so the byte comparison
        // below covers it. A checkpoint cannot run inside a write transaction, hence the call
        // without one.
        q.writeWithoutTransaction([](Database& db) { db.checkpoint(Database::CheckpointMode::truncate); });
    }
    const auto before = contents(root / "Quillo.sqlite");
    auto result = quillo({"--root", root.string()}, home.path());
    EXPECT_EQ(result.terminationStatus, 1);
    EXPECT_NE(result.standardError.find("version could not be read"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(contents(root / "Quillo.sqlite"), before);
    EXPECT_TRUE(filesEndingWith(root / "Backups", ".zip").empty());
    EXPECT_FALSE(fs::exists(root / "QuilloUserData.sqlite"));
}

TEST(StartUpSafetyTests, AFailedDataStepExitsNonZeroNamingItAndStaysQueued) {
    TempDir home;
    auto root = home.path() / "data";
    fs::create_directories(root);
    // Version 53 leaves V54_App_BetterFinder as the next step, the one the rows below make fail.
    ASSERT_EQ(migrateAsAnEarlierBuild(root, "Quillo", Persistence::DatabasesSettings::makeApp(), 53), 53u);
    {
        // A folder snapshot whose middle folder is gone while its child is not.
        CorePersistence::Configuration withoutForeignKeys;
        withoutForeignKeys.foreignKeysEnabled = false;
        DatabaseQueue q((root / "Quillo.sqlite").string(), withoutForeignKeys);
        q.write([](Database& db) {
            db.execute("INSERT INTO volume (id, uuid) VALUES (1, 'V')");
            db.execute("INSERT INTO source (id, internalUuid, name, url, type, volumeId, status) VALUES (1, "
                       "'S', 'Pictures', 'file:///p', 5, 1, 1)");
            db.execute("INSERT INTO master (id, externalId, internalUuid, masterPath, referenced, fileWidth, "
                       "fileHeight, pixelWidth, pixelHeight, sourceId, volumeId) VALUES (1, 'M', 'MU', "
                       "'a/b/c.jpg', 1, 1, 1, 1, 1, 1, 1)");
            // The snapshot carries the source's internalUuid 'S', and each finderFile row names it
            // in catalogIntegrityUuid, which ties the folder tree to the source.
            db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES ('S', "
                       "'2024-01-01', '2024-01-01')");
            const char* file = "INSERT INTO finderFile (uuid, nodeUuid, type, status, name, creationDate, "
                               "attributeModificationDate, contentModificationDate, parentNodeUuid, "
                               "catalogIntegrityUuid) VALUES (?, ?, 0, ?, ?, 'd', 'd', 'd', ?, 'S')";
            using CorePersistence::arguments;
            db.execute(file, arguments("F0", "N-root", 0, "p", std::optional<std::string>()));
            // The tree is N-root, N-a, N-b. Status 1 on N-a marks the missing middle folder, while
            // its child N-b keeps status 0.
            db.execute(file, arguments("F1", "N-a", 1, "a", "N-root"));
            db.execute(file, arguments("F2", "N-b", 0, "b", "N-a"));
        });
    }
    // The second start finds the step still queued from the first and must fail the same way: a
    // failed step is neither dropped nor taken as done.
    for (int start = 0; start < 2; ++start) {
        auto result = quillo({"--root", root.string()}, home.path());

        EXPECT_EQ(result.terminationStatus, 1) << result.standardOutput;
        EXPECT_NE(result.standardError.find("V54_App_BetterFinder"), std::string::npos)
            << result.standardError;
        // Exactly 1 also rules out a second start queueing the step again.
        EXPECT_EQ(scalar(root / "Quillo.sqlite",
                         "SELECT COUNT(*) FROM quillo_pending_data_migrations WHERE identifier = "
                         "'V54_App_BetterFinder'"),
                  1);
    }
    // Later steps that do not build on it ran; the one that does waits with it.
    EXPECT_EQ(scalar(root / "Quillo.sqlite",
                     "SELECT COUNT(*) FROM quillo_pending_data_migrations WHERE identifier <> "
                     "'V54_App_BetterFinder' AND identifier <> 'V56_App_fixFsfolderId'"),
              0);
}

TEST(StartUpSafetyTests, RootDatabasesBackupsAndArchivesArePrivateWhateverTheUmask) {
    // Child processes inherit this umask, under which ordinary creation gives 0644 files and 0755
    // folders. The private modes expected below must therefore be set by the program itself.
    auto old = ::umask(022);
    TempDir home;
    auto root = home.path() / "data";
    auto first = quillo({"--root", root.string()}, home.path());
    ASSERT_TRUE(first.succeeded()) << first.standardError;
    EXPECT_EQ(mode(root), 0700u);
    // The empty suffix matches any file name, so companions of the databases are checked along
    // with them.
    for (const auto& file : filesEndingWith(root, ""))
        EXPECT_EQ(mode(file), 0600u) << file;

    auto older = home.path() / "older";
    makeOlderRoot(older, 3);
    // An earlier build's archive, readable by every user.
    fs::create_directories(older / "Backups" / "20240101-000000");
    std::ofstream(older / "Backups" / "20240101-000000" / "Quillo-v30.zip") << "an earlier archive";
    // Modes are set explicitly, so the second start has to tighten existing folders and files, not
    // just create new ones privately.
    fs::permissions(older / "Backups", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(older / "Backups" / "20240101-000000", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(older / "Backups" / "20240101-000000" / "Quillo-v30.zip", fs::perms(0644),
                    fs::perm_options::replace);
    auto second = quillo({"--root", older.string()}, home.path());
    ASSERT_TRUE(second.succeeded()) << second.standardError;
    ::umask(old);
    // The -v35 suffix picks out the archive made by this start and passes over the planted
    // Quillo-v30.zip.
    auto archives = filesEndingWith(older / "Backups", "-v35.zip");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(mode(older / "Backups"), 0700u);
    EXPECT_EQ(mode(older / "Backups" / "20240101-000000"), 0700u);
    EXPECT_EQ(mode(archives[0].parent_path()), 0700u);
    EXPECT_EQ(mode(archives[0]), 0600u);
    for (const auto& file : filesEndingWith(older, ""))
        EXPECT_EQ(mode(file), 0600u) << file;
}

TEST(StartUpSafetyTests, WhatAStoppedBackupLeftIsRemovedAtTheNextStart) {
    TempDir home;
    auto root = home.path() / "data";
    ASSERT_TRUE(quillo({"--root", root.string()}, home.path()).succeeded());
    auto backups = root / "Backups";
    // Three kinds of leftovers are planted: a temporary folder with a partial copy, an empty dated
    // folder, and a dated folder holding only an archive whose name runs on after .zip. The
    // finished archive and the user's backup beside them must survive with their contents intact.
    fs::create_directories(backups / ".tmp-6F1C3C0E-0000-4000-8000-000000000000");
    std::ofstream(backups / ".tmp-6F1C3C0E-0000-4000-8000-000000000000" / "Quillo.sqlite") << "partial copy";
    fs::create_directories(backups / "20250101-101010");
    fs::create_directories(backups / "20250101-111111");
    std::ofstream(backups / "20250101-111111" / "Quillo-v35.zip.a1B2c3") << "partial archive";
    fs::create_directories(backups / "20250102-090000");
    std::ofstream(backups / "20250102-090000" / "Quillo-v34.zip") << "an earlier archive";
    std::ofstream(backups / "2025-01-03 10:00:00.zip") << "a user backup";

    auto result = quillo({"--root", root.string()}, home.path());
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_FALSE(fs::exists(backups / ".tmp-6F1C3C0E-0000-4000-8000-000000000000"));
    EXPECT_FALSE(fs::exists(backups / "20250101-101010"));
    EXPECT_FALSE(fs::exists(backups / "20250101-111111"));
    EXPECT_EQ(contents(backups / "20250102-090000" / "Quillo-v34.zip"), "an earlier archive");
    EXPECT_EQ(contents(backups / "2025-01-03 10:00:00.zip"), "a user backup");
}

TEST(StartUpSafetyTests, ADamagedDatabaseFailsItsQuickCheckAndStopsStartUp) {
    for (const char* name : {"QuilloUserData", "QuilloMessages", "Quillo"}) {
        TempDir home;
        auto root = home.path() / "data";
        ASSERT_TRUE(quillo({"--root", root.string()}, home.path()).succeeded());
        auto file = root / (std::string(name) + ".sqlite");
        // 400 payloads of 200 characters are 80,000 bytes, about twenty pages of 4096, so the
        // probe table has many leaves and the file's end falls among them.
        addProbeRows(file, 400);
        {
            DatabaseQueue q(file.string());
            // Without the checkpoint the newest pages could still be in the log, where SQLite
            // would read them in place of the damaged ones.
            q.writeWithoutTransaction(
                [](Database& db) { db.checkpoint(Database::CheckpointMode::truncate); });
        }
        // Overwrite the last page, one of the probe table's leaves, and nothing the schema needs.
        auto size = fs::file_size(file);
        {
            // Opening for both input and output keeps the existing contents; output alone would
            // empty the file.
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            // Page-aligned at 4096 bytes: the start offset is the file size less one page, and the
            // write ends exactly at the old end, so the size does not change.
            f.seekp(std::streamoff(size - 4096));
            std::string garbage(4096, '\xA5');
            f.write(garbage.data(), std::streamsize(garbage.size()));
        }
        auto result = quillo({"--root", root.string()}, home.path());
        EXPECT_EQ(result.terminationStatus, 1) << name << result.standardOutput;
        EXPECT_NE(result.standardError.find("quick check"), std::string::npos)
            << name << result.standardError;
    }
}

TEST(StartUpSafetyTests, FailuresToWriteTheReportAndDanglingRootLinksExitNonZero) {
    TempDir home;
    auto root = home.path() / "data";
    Platform::ProcessConfiguration full;
    full.executable = "/bin/sh";
    // The shell passes the executable as $0 and the root as $1, so neither path needs quoting.
    // Writes to /dev/full fail as on a full disk, and exec replaces the shell, so the exit status
    // is the program's own.
    full.arguments = {"-c", "exec \"$0\" --root \"$1\" > /dev/full", QUILLO_EXECUTABLE, root.string()};
    full.environment = environmentFor(home.path());
    full.timeout = std::chrono::minutes(2);
    auto written = Platform::Process::run(full);
    EXPECT_EQ(written.terminationStatus, 1);
    EXPECT_NE(written.standardError.find("standard output"), std::string::npos) << written.standardError;

    fs::create_symlink(home.path() / "gone", home.path() / "link");
    auto dangling = quillo({"--root", (home.path() / "link").string()}, home.path());
    EXPECT_EQ(dangling.terminationStatus, 1);
    EXPECT_NE(dangling.standardError.find("symbolic link"), std::string::npos) << dangling.standardError;
    // The link's target must not be created: a dangling root is refused rather than followed.
    EXPECT_FALSE(fs::exists(home.path() / "gone"));
}

TEST(StartUpSafetyTests, StartsAtOnceOnOneRootMigrateOnceAndAllSucceed) {
    TempDir home;
    auto root = home.path() / "data";
    makeOlderRoot(root, 50);
    std::vector<std::unique_ptr<Platform::Process>> processes;
    // All four are launched before the first wait, so their starts overlap on the same root and
    // compete to migrate it.
    for (int i = 0; i < 4; ++i) {
        processes.push_back(
            std::make_unique<Platform::Process>(quilloConfiguration({"--root", root.string()}, home.path())));
        processes.back()->launch();
    }
    for (auto& process : processes) {
        auto result = process->waitUntilExit(std::chrono::minutes(2));
        // Guards the dereference below; a process that yields no result in two minutes fails the
        // test here.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->terminationStatus, 0) << result->standardError;
    }
    auto archives = filesEndingWith(root / "Backups", ".zip");
    // A single archive holding version 35 and all 50 rows shows that one start migrated the
    // catalog and the others found it done.
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(probeRowsInArchive(archives[0], "Quillo.sqlite", kOlderCatalog), 50);
    EXPECT_EQ(scalar(root / "Quillo.sqlite", "SELECT version FROM appConfiguration"),
              std::int64_t(Persistence::DatabasesSettings::app()->appVersion()));
}

// A start killed at any point of archiving and migrating an older catalog
// loses no row, and the next starts finish the job with one true archive.
TEST(StartUpSafetyTests, KilledMigrationsRecoverWithEveryRowAndOneTrueArchive) {
    TempDir home;
    const int rows = 200;
    auto timed = home.path() / "timed";
    makeOlderRoot(timed, rows);
    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(quillo({"--root", timed.string()}, home.path()).succeeded());
    // The length of one undisturbed start on an equal root, used as the scale for placing the
    // kills.
    auto span = std::chrono::steady_clock::now() - begin;

    const int points = 30;
    for (int point = 0; point < points; ++point) {
        auto root = home.path() / ("kill-" + std::to_string(point));
        makeOlderRoot(root, rows);
        {
            Platform::Process process(quilloConfiguration({"--root", root.string()}, home.path()));
            process.launch();
            // Kills are spread evenly over the start: point 0 strikes right after launch, point 15
            // halfway and point 29 at 29/30 of the measured span.
            std::this_thread::sleep_for(span * point / points);
            ::kill(process.processIdentifier(), SIGKILL);
            // Waits until the killed process is gone, so the next start does not overlap with it.
            process.waitUntilExit(std::chrono::minutes(1));
        }
        // A second kill of the recovering start, half as far in.
        if (point % 3 == 0) {
            Platform::Process process(quilloConfiguration({"--root", root.string()}, home.path()));
            process.launch();
            // Every third point gets this second kill at half its first delay. With a span of 600
            // ms, point 12 is killed after 240 ms and its recovery after 120 ms.
            std::this_thread::sleep_for(span * point / points / 2);
            ::kill(process.processIdentifier(), SIGKILL);
            process.waitUntilExit(std::chrono::minutes(1));
        }
        // This start is left alone and must finish whatever the kills interrupted.
        auto result = quillo({"--root", root.string()}, home.path());
        ASSERT_TRUE(result.succeeded()) << "killed at " << point << ": " << result.standardError;
        EXPECT_EQ(scalar(root / "Quillo.sqlite", "SELECT COUNT(*) FROM probe"), rows) << point;
        EXPECT_EQ(scalar(root / "Quillo.sqlite", "SELECT version FROM appConfiguration"),
                  std::int64_t(Persistence::DatabasesSettings::app()->appVersion()))
            << point;
        auto archives = filesEndingWith(root / "Backups", ".zip");
        // Wherever the kills came, one archive of the earlier state remains.
        ASSERT_EQ(archives.size(), 1u) << "killed at " << point;
        EXPECT_EQ(archives[0].filename(), "Quillo-v" + std::to_string(kOlderCatalog) + ".zip");
        // The version and row count inside the archive show that it was taken whole from the older
        // state, not from a catalog some killed start had already changed.
        EXPECT_EQ(probeRowsInArchive(archives[0], "Quillo.sqlite", kOlderCatalog), rows) << point;
        EXPECT_TRUE(filesEndingWith(root / "Backups", ".sqlite").empty()) << "no partial copy left";
        std::error_code ec;
        // Each root is deleted before the next point to limit disk use; the error code form
        // reports a failed deletion without throwing, so it does not end the test.
        fs::remove_all(root, ec);
    }
}
