#include <gtest/gtest.h>

#include <fstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Records/AppConfiguration.h"
#include "Persistence/ConnectionName.h"
#include "Persistence/DatabaseBackup/DatabaseBackupService.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/QuilloPersistenceModule.h"
#include "Persistence/Repositories/PresetRepositories.h"
#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    TempDir dir;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<PersistenceModule> module;
    explicit Fixture(std::optional<std::string> suffix = std::nullopt) {
        module = std::make_shared<PersistenceModule>(
            container, Platform::ObjectScope::container(),
            std::make_shared<PersistenceModuleAppConfig>(dir.path(), std::nullopt, suffix));
        module->registerConfigAndBackupService();
    }
    // The module joined the process's root container; leave it so that no
    // later test resolves this test's databases through the root.
    ~Fixture() { Platform::Container::root()->removeChild(container); }
    // Migrates like the shell does and waits for the end.
    void migrate(std::vector<PersistenceModule::MigrationEntry> entries,
                 std::vector<PersistenceModule::Databases>* failed = nullptr) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        PersistenceModule::migrateDatabases(
            std::move(entries),
            [&] {
                std::lock_guard l(m);
                done = true;
                cv.notify_all();
            },
            [&](PersistenceModule::Databases d, std::exception_ptr) {
                if (failed)
                    failed->push_back(d);
            });
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return done; }));
    }
};

// A database of ours (it carries the migrator's bookkeeping) at a version.
void setRecordedVersion(const fs::path& file, std::uint64_t version) {
    DatabaseQueue q(file.string());
    q.write([&](Database& db) {
        db.execute("CREATE TABLE IF NOT EXISTS quillo_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        db.execute("CREATE TABLE IF NOT EXISTS appConfiguration (id INTEGER PRIMARY KEY ON CONFLICT REPLACE "
                   "CHECK (id = 1), version INTEGER NOT NULL DEFAULT 1)");
        db.execute("INSERT INTO appConfiguration (id, version) VALUES (1, ?)", arguments(version));
    });
}

} // namespace

TEST(PersistenceModuleTests, DatabasesRawValues) {
    EXPECT_EQ(PersistenceModule::databasesFromRawValue("user"), PersistenceModule::Databases::user);
    EXPECT_EQ(PersistenceModule::databasesFromRawValue("userData"), std::nullopt);
    EXPECT_EQ(PersistenceModule::fileName(PersistenceModule::Databases::geo), "geocity");
}

TEST(PersistenceModuleTests, EmptyFolderCreatesMigratesAndRegistersEveryDatabase) {
    Fixture f("2");
    auto [app, archived] = f.module->registerGRDBAppDatabase();
    EXPECT_FALSE(archived);
    EXPECT_TRUE(f.module->backupDate());
    auto signature = f.module->registerGRDBSignatureDatabase(archived);
    auto user = f.module->registerGRDBUserDatabase(archived);
    auto message = f.module->registerGRDBMessageDatabase(archived);
    ASSERT_TRUE(message); // the message queue's own migrations
    EXPECT_TRUE(fs::exists(f.dir.path() / "Quillo-2.sqlite"));
    EXPECT_FALSE(fs::exists(f.dir.path() / "Backups" / "backups.json"));
    auto appConnection = f.container->resolve<GRDBConnection>(ConnectionName::app);
    EXPECT_EQ(appConnection, f.container->resolve<GRDBConnection>(ConnectionName::appFace));
    EXPECT_TRUE(f.container->resolve<GRDBConnection>(ConnectionName::message));
    std::vector<PersistenceModule::Databases> failed;
    f.migrate({{PersistenceModule::Databases::app, app, "Application"},
               {PersistenceModule::Databases::signature, signature, "Signature"},
               {PersistenceModule::Databases::user, user, "User"},
               {PersistenceModule::Databases::message, message, "Message"}},
              &failed);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(DatabasesSettings::userData()->databaseVersion(
                  *f.container->resolve<GRDBConnection>(ConnectionName::userData)),
              27u);
    EXPECT_EQ(DatabasesSettings::app()->databaseVersion(*appConnection),
              DatabasesSettings::app()->appVersion());
    EXPECT_EQ(DatabasesSettings::signature()->databaseVersion(
                  *f.container->resolve<GRDBConnection>(ConnectionName::signature)),
              2u);
    auto messageConnection = f.container->resolve<GRDBConnection>(ConnectionName::message);
    EXPECT_TRUE(messageConnection->dbPool().read([](Database& db) { return db.tableExists("message"); }));
    ASSERT_TRUE(f.module->integrityCheck());
    EXPECT_EQ(f.module->integrityCheck()->get().status, IntegrityCheckResult::Status::ok);
}

TEST(PersistenceModuleTests, VersionGuardRefusesANewerDatabaseAndLeavesItUnchanged) {
    Fixture f;
    setRecordedVersion(f.dir.path() / "QuilloSignature.sqlite", 3);
    try {
        f.module->registerGRDBSignatureDatabase(false);
        FAIL();
    } catch (const PersistenceModule::Errors& e) {
        EXPECT_EQ(e.code(), PersistenceModule::Errors::Code::baseIsInAFutureVersion);
        EXPECT_NE(std::string(e.what()).find("QuilloSignature is in version 3, this build stops at 2"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(f.container->resolveOptional<GRDBConnection>(ConnectionName::signature));
    DatabaseQueue q((f.dir.path() / "QuilloSignature.sqlite").string());
    EXPECT_FALSE(q.read([](Database& db) { return db.tableExists("masterSignature"); }));
}

TEST(PersistenceModuleTests, MissingRootFolderFails) {
    auto container = Platform::Container::create();
    PersistenceModule module(container, nullptr, std::make_shared<PersistenceModuleAppConfig>(std::nullopt));
    try {
        module.registerGRDBUserDatabase(false);
        FAIL();
    } catch (const PersistenceModule::Errors& e) {
        EXPECT_EQ(e.code(), PersistenceModule::Errors::Code::cannotBuildDatabaseUrl);
    }
}

TEST(PersistenceModuleTests, OlderCatalogIsArchivedWhenChosenAndFailedArchiveStopsStartUp) {
    for (bool backupFolderBroken : {false, true}) {
        Fixture f;
        // A version-1 catalog as an earlier build left it.
        {
            auto settings = std::make_shared<AppDatabaseSettings>(
                1, std::vector{DatabasesSettings::makeApp()->migrations().front()});
            auto c =
                GRDBConnectionFactory({f.dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                    .open();
            GRDBMigrator(c, settings).migrate();
            c->close();
        }
        if (DatabasesSettings::app()->appVersion() <= 1)
            GTEST_SKIP() << "no later catalog migration yet";
        if (backupFolderBroken)
            std::ofstream(f.dir.path() / "Backups") << "a file where the folder should be";
        bool asked = false;
        f.module->setMigrationPrompt([&](bool) {
            asked = true;
            return PersistenceModule::MigrationChoice::archiveAndMigrate;
        });
        auto [migrator, archived] = f.module->registerGRDBAppDatabase();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(archived);
        if (backupFolderBroken) {
            try {
                f.module->archiveBeforeMigrations();
                FAIL();
            } catch (const PersistenceModule::Errors& e) {
                EXPECT_EQ(e.code(), PersistenceModule::Errors::Code::backupFailed);
            }
            EXPECT_TRUE(f.container->resolve<GRDBConnection>(ConnectionName::app)->dbPool().isClosed());
            continue;
        }
        f.module->archiveBeforeMigrations();
        auto folder =
            f.dir.path() / "Backups" / DatabaseBackupService::preMigrationFolderName(*f.module->backupDate());
        EXPECT_TRUE(fs::exists(folder / "Quillo-v1.zip"));
    }
}

TEST(PersistenceModuleTests, QuitAtThePromptLeavesTheDatabaseAlone) {
    Fixture f;
    setRecordedVersion(f.dir.path() / "Quillo.sqlite", 1);
    if (DatabasesSettings::app()->appVersion() <= 1)
        GTEST_SKIP() << "no later catalog migration yet";
    bool exited = false;
    f.module->setMigrationPrompt([](bool) { return PersistenceModule::MigrationChoice::quit; });
    f.module->setExitHandler([&] { exited = true; });
    EXPECT_THROW(f.module->registerGRDBAppDatabase(), PersistenceModule::Errors);
    EXPECT_TRUE(exited);
}

TEST(PersistenceModuleTests, PrunesRowsOfDeletedSources) {
    auto q = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "Quillo");
    q->dbPool().write([](Database& db) {
        db.execute("CREATE TABLE source (id INTEGER PRIMARY KEY, internalUuid TEXT); INSERT INTO source "
                   "VALUES (1, 'A'), (2, NULL);"
                   "CREATE TABLE finderCatalogIntegrity (uuid TEXT); INSERT INTO finderCatalogIntegrity "
                   "VALUES ('A'), ('B'), (NULL);"
                   "CREATE TABLE finderFile (catalogIntegrityUuid TEXT); INSERT INTO finderFile VALUES "
                   "('A'), ('B'), ('B');"
                   "CREATE TABLE sourceVolume (sourceId INTEGER); INSERT INTO sourceVolume VALUES (1), (3)");
    });
    PersistenceModule::pruneRowsOfDeletedSources(*q);
    q->dbPool().read([](Database& db) {
        EXPECT_EQ(db.fetchValues<std::string>("SELECT uuid FROM finderCatalogIntegrity"),
                  std::vector<std::string>{"A"});
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM finderFile"), 1);
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM sourceVolume"), 1);
    });
}

TEST(IntegrityCheckTests, RunsWeeklyAndRecordsTheCleanDate) {
    TempDir dir;
    auto c =
        GRDBConnectionFactory({dir.path(), "QuilloMessages", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    auto now = Platform::dateWithTimeIntervalSince1970(1.7e9);
    auto clock = [&] { return now; };
    EXPECT_EQ(PersistenceModule::scheduleIntegrityCheck(c, clock).get().status,
              IntegrityCheckResult::Status::ok);
    auto minutes =
        c->dbPool().read([](Database& db) { return db.fetchValue<std::int64_t>("PRAGMA user_version"); });
    EXPECT_EQ(minutes, std::int64_t(1.7e9 / 60));
    now += std::chrono::hours(1);
    EXPECT_EQ(PersistenceModule::scheduleIntegrityCheck(c, clock).get().status,
              IntegrityCheckResult::Status::skipped);
    now -= std::chrono::hours(2); // clock moved back: the recorded date lies in the future
    EXPECT_EQ(PersistenceModule::scheduleIntegrityCheck(c, clock).get().status,
              IntegrityCheckResult::Status::ok);
    now += std::chrono::hours(24 * 8);
    EXPECT_EQ(PersistenceModule::scheduleIntegrityCheck(c, clock).get().status,
              IntegrityCheckResult::Status::ok);
    auto single = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "mem");
    EXPECT_EQ(PersistenceModule::scheduleIntegrityCheck(single, clock).get().status,
              IntegrityCheckResult::Status::skipped);
    EXPECT_TRUE(PersistenceModule::truncateMessageWAL(c->dbPool(), "idle maintenance"));
    EXPECT_EQ(fs::file_size(dir.path() / "QuilloMessages.sqlite-wal"), 0u);
}

TEST(IntegrityCheckTests, ReportsACorruptedDatabaseToTheCaller) {
    TempDir dir;
    const auto path = dir.path() / "QuilloMessages.sqlite";
    {
        DatabaseQueue q(path.string());
        q.write([](Database& db) {
            db.execute("PRAGMA page_size = 1024");
            db.execute("CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t(a)");
            for (int i = 0; i < 500; ++i)
                db.execute("INSERT INTO t VALUES (?)",
                           arguments("value " + std::to_string(i) + std::string(50, 'x')));
        });
    }
    // Damage the index pages while leaving the header intact.
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        auto size = fs::file_size(path);
        for (std::uint64_t offset = size / 2; offset + 64 < size; offset += 1024) {
            file.seekp(std::streamoff(offset + 20));
            file.write("garbage-garbage-garbage", 23);
        }
    }
    auto c =
        GRDBConnectionFactory({dir.path(), "QuilloMessages", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    auto result = PersistenceModule::scheduleIntegrityCheck(c).get();
    EXPECT_NE(result.status, IntegrityCheckResult::Status::ok);
    EXPECT_NE(result.status, IntegrityCheckResult::Status::skipped);
    auto minutes =
        c->dbPool().read([](Database& db) { return db.fetchValue<std::int64_t>("PRAGMA user_version"); });
    EXPECT_EQ(minutes.value_or(0), 0);
}

TEST(PersistenceModuleTests, RegistersRepositoriesAndDatabasesOwnedByOtherModules) {
    Fixture f;
    auto [app, archived] = f.module->registerGRDBAppDatabase();
    f.module->registerGRDBUserDatabase(archived);
    // Without the other modules' settings these open and register, with nothing to migrate.
    EXPECT_FALSE(f.module->registerGRDBAestheticDatabase(archived));
    EXPECT_FALSE(f.module->registerGRDBFacesDatabase(archived));
    EXPECT_TRUE(f.container->resolve<GRDBConnection>(ConnectionName::panorama));
    f.module->registerDependencies();
    f.migrate({{PersistenceModule::Databases::app, app, "Application"}});
    auto presets = f.container->resolve<Persistence::AnalysisPresetRepository>();
    presets->seedBuiltins();
    EXPECT_EQ(presets->listAll().size(), 3u);
    EXPECT_TRUE(f.container->resolve<Persistence::SourceConfigurationRepository>());
    auto configurations = f.container->resolve<Persistence::SourceConfigurationService>();
    EXPECT_EQ(configurations, f.container->resolve<Persistence::SourceConfigurationService>());
    EXPECT_TRUE(f.container->resolve<Persistence::AnnouncedWriteRepository>());
    EXPECT_TRUE(f.container->resolve<Persistence::DatabaseBackupService>());
    EXPECT_TRUE(f.container->resolve<PersistenceModuleConfig>()->rootURLForDataStorage());
}

namespace {
// A dependency that registers its own preset repository, or fails.
class PresetsModule : public Shared::Module {
public:
    struct Presets : AnalysisPresetRepository {
        std::vector<AnalysisPreset> listAll() override { return {}; }
        std::optional<AnalysisPreset> fetch(const std::string&) override { return std::nullopt; }
        AnalysisPreset save(AnalysisPreset preset) override { return preset; }
        void deletePreset(const std::string&) override {}
        void resetBuiltin(const std::string&) override {}
        void seedBuiltins() override {}
    };
    PresetsModule(std::shared_ptr<Platform::Container> container, bool fails)
        : Module(std::move(container), Platform::ObjectScope::container()), fails_(fails) {}
    void registerDependencies() override {
        Module::registerDependencies();
        if (fails_)
            throw std::runtime_error("presets failed");
        container->registerFactory<AnalysisPresetRepository>([] { return std::make_shared<Presets>(); },
                                                             sharedScope);
    }

private:
    bool fails_;
};
} // namespace

TEST(PersistenceModuleTests, DependenciesRegisterFirstAndTheirRegistrationsAreKept) {
    Fixture f;
    EXPECT_TRUE(f.module->dependencies.empty());
    f.module->registerGRDBAppDatabase();
    f.module->add(std::make_shared<PresetsModule>(f.container, false));
    f.module->registerDependencies();
    EXPECT_TRUE(
        std::dynamic_pointer_cast<PresetsModule::Presets>(f.container->resolve<AnalysisPresetRepository>()));
    EXPECT_TRUE(f.container->resolveOptional<ExportPresetRepository>());
}

TEST(PersistenceModuleTests, AFailingDependencyStopsTheRegistration) {
    Fixture f;
    f.module->add(std::make_shared<PresetsModule>(f.container, true));
    EXPECT_THROW(f.module->registerDependencies(), std::runtime_error);
    EXPECT_FALSE(f.container->resolveOptional<ExportPresetRepository>());
    EXPECT_FALSE(f.container->resolveOptional<SourceConfigurationRepository>());
}

TEST(PersistenceModuleTests, TheModuleContainerJoinsTheRootAndServesTheConfiguration) {
    Fixture f;
    EXPECT_EQ(f.module->container, f.container);
    EXPECT_EQ(f.container->parent(), Platform::Container::root());
    EXPECT_TRUE(f.module->sharedScope);
    EXPECT_EQ(f.container->resolve<PersistenceModuleConfig>(), f.module->config());
}
