#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>
#include <map>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Persistence/DatabaseBackup/DatabaseBackupService.h"
#include "Persistence/DatabaseBackup/ZipArchive.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;
namespace fs = std::filesystem;

namespace {

struct BackupFixture {
    TempDir dir;
    std::map<std::string, std::shared_ptr<GRDBConnection>> connections;
    Platform::Date now = Platform::dateWithTimeIntervalSince1970(1.7e9);
    std::shared_ptr<DatabaseBackupService> service;

    BackupFixture() {
        open();
        service = makeService();
    }
    std::shared_ptr<DatabaseBackupService> makeService() {
        return std::make_shared<DatabaseBackupService>(
            std::make_shared<PersistenceModuleAppConfig>(dir.path()),
            [this](const std::string& n) { return connections[n]; }, [this] { return now; });
    }
    void open() {
        for (auto [name, file] :
             {std::pair{"app", "Quillo"}, {"userData", "QuilloUserData"}, {"sharing", "QuilloSharing"}})
            connections[name] =
                GRDBConnectionFactory({dir.path(), file, std::nullopt, "sqlite", false, std::nullopt}).open();
    }
    void put(const std::string& name, int value) {
        connections[name]->dbPool().write([&](Database& db) {
            db.execute("CREATE TABLE IF NOT EXISTS t (a)");
            db.execute("DELETE FROM t");
            db.execute("INSERT INTO t VALUES (?)", arguments(value));
        });
    }
    int get(const std::string& name) {
        return *connections[name]->dbPool().read(
            [](Database& db) { return db.fetchValue<int>("SELECT a FROM t"); });
    }
};

void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (const auto& [name, content] : entries) {
        auto* copy = static_cast<char*>(malloc(content.size() + 1));
        memcpy(copy, content.data(), content.size());
        zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

} // namespace

TEST(DatabaseBackupServiceTests, UserBackupIndexesAndRestoreBringsTheCopiesBack) {
    BackupFixture f;
    f.put("app", 1);
    f.put("userData", 2);
    f.put("sharing", 3);
    auto task = f.service->backup();
    EXPECT_TRUE(task.run());
    EXPECT_DOUBLE_EQ(task.progress->fractionCompleted(), 1.0);
    ASSERT_EQ(f.service->backups().size(), 1u);
    auto entry = f.service->backups()[0];
    EXPECT_TRUE(fs::exists(f.service->backupsFolder() / entry.fileName));
    // Same second: the archive name is taken, nothing is added.
    EXPECT_THROW(f.service->backup().run(), ZipArchiveError);
    EXPECT_EQ(f.service->backups().size(), 1u);
    // A fresh service reads the index.
    EXPECT_EQ(f.makeService()->backups(), f.service->backups());

    f.put("app", 10);
    f.put("userData", 20);
    EXPECT_TRUE(f.service->restore(entry).run());
    EXPECT_TRUE(f.connections["app"]->dbPool().isClosed());
    f.open();
    EXPECT_EQ(f.get("app"), 1);
    EXPECT_EQ(f.get("userData"), 2);
    EXPECT_EQ(f.get("sharing"), 3);
    // No temporary folders are left behind.
    for (const auto& e : fs::directory_iterator(f.service->backupsFolder()))
        EXPECT_NE(e.path().filename().string().rfind(".tmp-", 0), 0u) << e.path();
}

TEST(DatabaseBackupServiceTests, RestoreRefusesUnsafeArchivesBeforeTouchingLiveDatabases) {
    BackupFixture f;
    f.put("app", 7);
    fs::create_directories(f.service->backupsFolder());
    struct Case {
        std::string fileName;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"dotdot.zip", {{"../evil.txt", "x"}}},
        {"nested.zip", {{"sub/Quillo.sqlite", "x"}}},
        {"absolute.zip", {{"/tmp/evil.txt", "x"}}},
        {"damaged.zip", {{"Quillo.sqlite", "this is not a database file at all, it is text"}}},
    };
    for (const auto& c : cases) {
        writeZip(f.service->backupsFolder() / c.fileName, c.entries);
        EXPECT_ANY_THROW(f.service->restore({f.now, c.fileName}).run()) << c.fileName;
        EXPECT_FALSE(f.connections["app"]->dbPool().isClosed()) << c.fileName;
        EXPECT_EQ(f.get("app"), 7);
    }
    EXPECT_FALSE(fs::exists(f.dir.path().parent_path() / "evil.txt"));
    for (std::string bad : {"../x.zip", "a/b.zip", "x.txt", ""}) {
        try {
            f.service->restore({f.now, bad}).run();
            FAIL() << bad;
        } catch (const DatabaseBackupServiceError& e) {
            EXPECT_EQ(e.code(), DatabaseBackupServiceError::Code::invalidBackupEntry);
        }
    }
}

TEST(DatabaseBackupServiceTests, NoRootFolderAndCorruptIndex) {
    DatabaseBackupService none(std::make_shared<PersistenceModuleAppConfig>(std::nullopt), nullptr);
    EXPECT_TRUE(none.backups().empty());
    try {
        none.writeBackupsFile();
        FAIL();
    } catch (const DatabaseBackupServiceError& e) {
        EXPECT_EQ(e.code(), DatabaseBackupServiceError::Code::emptyBackupsUrls);
    }
    EXPECT_THROW(none.backup().run(), DatabaseBackupServiceError);
    TempDir dir;
    fs::create_directories(dir.path() / "Backups");
    std::ofstream(dir.path() / "Backups" / "backups.json") << "{ not json";
    DatabaseBackupService corrupt(std::make_shared<PersistenceModuleAppConfig>(dir.path()), nullptr);
    EXPECT_TRUE(corrupt.backups().empty());
}

TEST(DatabaseBackupServiceTests, PreMigrationBackupLeavesTheIndexAlone) {
    BackupFixture f;
    f.put("userData", 5);
    EXPECT_TRUE(f.service->backupDatabaseBeforeMigration(12, f.now, *f.connections["userData"]));
    auto archive = f.service->backupsFolder() / DatabaseBackupService::preMigrationFolderName(f.now) /
                   "QuilloUserData-v12.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(DatabaseBackupService::preMigrationFolderName(f.now), "20231114-221320");
    EXPECT_FALSE(fs::exists(f.service->backupsFolder() / "backups.json"));
    TempDir out;
    auto names = unpackArchive(archive, out.path());
    EXPECT_NE(std::find(names.begin(), names.end(), "QuilloUserData.sqlite"), names.end());
    DatabaseQueue copy((out.path() / "QuilloUserData.sqlite").string());
    EXPECT_EQ(copy.read([](Database& db) { return db.fetchValue<int>("SELECT a FROM t"); }), 5);
}

TEST(DatabaseBackupServiceTests, RestoreWithoutOneDatabaseKeepsItsLiveFilesAndBringsOtherFiles) {
    BackupFixture f;
    f.put("app", 1);
    f.put("sharing", 3);
    // An archived catalog holding 9, built as a plain single-file database.
    TempDir scratch;
    {
        DatabaseQueue q(scratch.file("Quillo.sqlite"));
        q.write([](Database& db) { db.execute("CREATE TABLE t (a); INSERT INTO t VALUES (9)"); });
    }
    std::ifstream in(scratch.file("Quillo.sqlite"), std::ios::binary);
    std::string catalog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::create_directories(f.service->backupsFolder());
    writeZip(f.service->backupsFolder() / "partial.zip", {{"Quillo.sqlite", catalog}, {"notes.txt", "kept"}});

    EXPECT_TRUE(f.service->restore({f.now, "partial.zip"}).run());
    EXPECT_TRUE(f.connections["app"]->dbPool().isClosed());
    EXPECT_TRUE(f.connections["sharing"]->dbPool().isClosed());
    EXPECT_TRUE(fs::exists(f.dir.path() / "notes.txt"));
    f.open();
    EXPECT_EQ(f.get("app"), 9);
    EXPECT_EQ(f.get("sharing"), 3);
}

TEST(DatabaseBackupServiceTests, PreMigrationArchivesOfOneSecondNeverCollide) {
    BackupFixture f;
    f.put("app", 1);
    // A crashed start left this second's folder with an archive in it.
    ASSERT_TRUE(f.service->backupDatabaseBeforeMigration(35, f.now, *f.connections["app"]));
    auto first = f.service->backupsFolder() / "20231114-221320" / "Quillo-v35.zip";
    ASSERT_TRUE(fs::exists(first));
    const auto firstSize = fs::file_size(first);

    // The restart within the same second gets a folder of its own.
    f.put("app", 2);
    auto restarted = f.makeService();
    ASSERT_TRUE(restarted->backupDatabaseBeforeMigration(35, f.now, *f.connections["app"]));
    auto second = f.service->backupsFolder() / "20231114-221320-2" / "Quillo-v35.zip";
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(fs::file_size(first), firstSize);

    // Within one run the archive of the same name is replaced.
    f.put("app", 3);
    ASSERT_TRUE(restarted->backupDatabaseBeforeMigration(35, f.now, *f.connections["app"]));
    TempDir out;
    EXPECT_EQ(unpackArchive(second, out.path()), std::vector<std::string>{"Quillo.sqlite"});
    DatabaseQueue copy(out.file("Quillo.sqlite"));
    EXPECT_EQ(copy.read([](Database& db) { return db.fetchValue<int>("SELECT a FROM t"); }), 3);
}

TEST(DatabaseBackupServiceTests, TheArchiveOfAnInterruptedMigrationIsFoundAgain) {
    BackupFixture f;
    f.put("userData", 5);
    auto& connection = *f.connections["userData"];
    EXPECT_FALSE(f.service->archiveOfInterruptedMigration(connection, 19));
    ASSERT_TRUE(f.service->backupDatabaseBeforeMigration(19, f.now, connection));
    auto restarted = f.makeService();
    auto kept = restarted->archiveOfInterruptedMigration(connection, 19);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->filename(), "QuilloUserData-v19.zip");
    // Another version, a vanished archive or a forgotten note: none to keep.
    EXPECT_FALSE(restarted->archiveOfInterruptedMigration(connection, 20));
    fs::rename(*kept, kept->string() + ".moved");
    EXPECT_FALSE(restarted->archiveOfInterruptedMigration(connection, 19));
    fs::rename(kept->string() + ".moved", *kept);
    restarted->forgetMigrationArchive(connection);
    EXPECT_FALSE(restarted->archiveOfInterruptedMigration(connection, 19));
}

TEST(DatabaseBackupServiceTests, LeftoversGoButArchivesNotesAndSetAsideLiveFilesStay) {
    BackupFixture f;
    auto backups = f.service->backupsFolder();
    struct Entry {
        fs::path path;
        bool folder;
        bool stays;
    };
    const std::vector<Entry> entries = {
        {".tmp-A1/Quillo.sqlite", false, false},
        {"20250101-101010", true, false},
        {"20250101-111111/Quillo-v35.zip.a1B2c3", false, false},
        {".backups.json.B2", false, false},
        {"20250102-090000/Quillo-v34.zip", false, true},
        {"2025-01-03 10:00:00.zip", false, true},
        {".restore-aside-C3/Quillo.sqlite", false, true},
        {".migration-Quillo.json", false, true},
        {"backups.json", false, true},
    };
    for (const auto& e : entries) {
        if (e.folder) {
            fs::create_directories(backups / e.path);
            continue;
        }
        fs::create_directories((backups / e.path).parent_path());
        std::ofstream(backups / e.path) << "x";
    }
    f.service->removeLeftovers();
    for (const auto& e : entries)
        EXPECT_EQ(fs::exists(backups / e.path), e.stays) << e.path;
    EXPECT_FALSE(fs::exists(backups / ".tmp-A1"));
    EXPECT_FALSE(fs::exists(backups / "20250101-111111"));
}

TEST(DatabaseBackupServiceTests, AnArchiveAndItsFolderAreSyncedBeforeTheMigrationMayStart) {
    BackupFixture f;
    f.put("app", 7);
    std::vector<std::string> synced;
    f.service->setSync(
        [&](const fs::path& file) {
            if (file.extension() != ".zip")
                return;
            // The whole archive, before it takes its place.
            TempDir out;
            EXPECT_EQ(unpackArchive(file, out.path()), std::vector<std::string>{"Quillo.sqlite"});
            synced.push_back("archive");
        },
        [&](const fs::path& folder) {
            if (fs::exists(folder / "Quillo-v35.zip"))
                synced.push_back("its folder");
        });
    ASSERT_TRUE(f.service->backupDatabaseBeforeMigration(35, f.now, *f.connections["app"]));
    EXPECT_EQ(synced, (std::vector<std::string>{"archive", "its folder"}));
}
