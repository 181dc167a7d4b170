#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/Modules/Module.h"

namespace Persistence {

class DatabaseBackupService;

// Result of the message-queue database's integrity check.
struct IntegrityCheckResult {
    enum class Status { skipped, ok, corrupted, failedToRun };
    Status status = Status::skipped;
    std::vector<std::string> rows; // the rows of "PRAGMA quick_check" when it ran
    std::string error;             // why it could not run
};

// Opens, guards, backs up and registers the record databases, and runs their
// migrations on the shared "GRDBMigrator" queue. It has no dependent modules
// of its own; registrations go to `container` with `sharedScope`.
class PersistenceModule : public Shared::Module {
public:
    enum class Databases { app, cache, signature, aesthetic, geo, user, faces, message, sharing };
    static std::string rawValue(Databases database);
    static std::optional<Databases> databasesFromRawValue(std::string_view raw);
    static std::string fileName(Databases database);

    class Errors : public Platform::QuilloError {
    public:
        enum class Code {
            damagedDatabase,
            cannotBuildDatabaseUrl,
            baseIsInAFutureVersion,
            loadingError,
            emptyConfig,
            backupFailed,
            foreignDatabase
        };
        Errors(Code code, std::optional<Databases> database = std::nullopt, std::string detail = {});
        Code code() const { return code_; }
        std::optional<Databases> database() const { return database_; }

    private:
        Code code_;
        std::optional<Databases> database_;
    };

    // The user's answer when an existing catalog database must migrate.
    enum class MigrationChoice { migrate, archiveAndMigrate, quit };
    // Asked with isBetaBuild; a beta build offers only archiveAndMigrate or quit.
    using MigrationPrompt = std::function<MigrationChoice(bool isBetaBuild)>;

    // A null scope stands for the container's own scope. The message-queue
    // database's settings are the message queue's own.
    PersistenceModule(std::shared_ptr<Platform::Container> container, Platform::ObjectScopePtr scope,
                      std::shared_ptr<PersistenceModuleConfig> config);

    const std::shared_ptr<PersistenceModuleConfig>& config() const { return config_; }
    std::optional<Platform::Date> backupDate() const { return backupDate_; }

    // Seams of the start-up: the prompt (default: archive and migrate, the safe
    // answer without a window), the beta flag, the process exit on "quit",
    // and the settings of the databases whose schemas other modules own.
    void setMigrationPrompt(MigrationPrompt prompt) { prompt_ = std::move(prompt); }
    void setIsBetaBuild(bool beta) { isBetaBuild_ = beta; }
    void setExitHandler(std::function<void()> exitHandler) { exit_ = std::move(exitHandler); }
    void setAestheticSettings(std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> s) {
        aestheticSettings_ = std::move(s);
    }
    void setFacesSettings(std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> s) {
        facesSettings_ = std::move(s);
    }
    void setMessageSettings(std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> s) {
        messageSettings_ = std::move(s);
    }

    // Registers the dependencies first, then the repositories and services of
    // the package (each only when the container cannot resolve it yet).
    void registerDependencies() override;
    // Migrations resolve their collaborators from the new container too.
    void setContainer(std::shared_ptr<Platform::Container> newContainer) override;
    // Registers PersistenceModuleConfig and DatabaseBackupService.
    void registerConfigAndBackupService();

    // Each opens its database, refuses a file that is not one of ours (a
    // non-empty file without our migration bookkeeping, left as it was), one
    // that fails its quick check and one from a newer build, and registers it
    // by name. Nothing is archived or changed yet: a database with pending
    // migrations is noted for archiveBeforeMigrations(), the catalog when the
    // user chooses to archive, the others when shouldBackup. The catalog's
    // result carries whether it will be archived.
    std::pair<std::shared_ptr<CorePersistence::GRDBMigrator>, bool> registerGRDBAppDatabase();
    std::shared_ptr<CorePersistence::GRDBMigrator> registerGRDBSignatureDatabase(bool shouldBackup);
    std::shared_ptr<CorePersistence::GRDBMigrator> registerGRDBAestheticDatabase(bool shouldBackup);
    std::shared_ptr<CorePersistence::GRDBMigrator> registerGRDBUserDatabase(bool shouldBackup);
    std::shared_ptr<CorePersistence::GRDBMigrator> registerGRDBFacesDatabase(bool shouldBackup);
    std::shared_ptr<CorePersistence::GRDBMigrator> registerGRDBMessageDatabase(bool shouldBackup);

    // After every database is registered (so every version was checked
    // before any change): archives each noted database, keeping the archive
    // of a migration an earlier start did not finish instead of making a
    // second one, then prunes the catalog when it migrates. A failed archive
    // closes that database and throws backupFailed; nothing has migrated.
    void archiveBeforeMigrations();
    // True when the user chose to migrate the catalog without an archive;
    // the shell then asks no archive of the other databases either.
    bool archivesDeclined() const { return archivesDeclined_; }

    struct MigrationEntry {
        Databases database;
        std::shared_ptr<CorePersistence::GRDBMigrator> migrator;
        std::string label;
    };
    // Submits one work item per entry with a migrator to the "GRDBMigrator"
    // queue and returns; onSuccess runs on that queue once all have finished.
    static void migrateDatabases(std::vector<MigrationEntry> entries, std::function<void()> onSuccess,
                                 std::function<void(Databases, std::exception_ptr)> onError);

    static void rejectDatabaseInAFutureVersion(const std::string& fileBaseName, std::uint64_t databaseVersion,
                                               std::uint64_t appVersion);
    static void pruneRowsOfDeletedSources(CorePersistence::GRDBConnection& connection);

    // Message-queue maintenance. The check runs in the background at most
    // once every 7 days; the future reports its result to the caller.
    static std::shared_future<IntegrityCheckResult> scheduleIntegrityCheck(
        const std::shared_ptr<CorePersistence::GRDBConnection>& connection,
        std::function<Platform::Date()> now = [] { return Platform::now(); });
    static bool truncateMessageWAL(CorePersistence::DatabaseWriter& writer, const std::string& reason);
    static void openTimeMaintenance(const std::shared_ptr<CorePersistence::GRDBConnection>& connection);
    // The result of the integrity check scheduled at registration, if any.
    std::optional<std::shared_future<IntegrityCheckResult>> integrityCheck() const { return integrityCheck_; }

private:
    std::shared_ptr<CorePersistence::GRDBConnection> open(Databases database, const std::string& baseName,
                                                          bool coordinated,
                                                          std::optional<std::int64_t> cacheSizeKB);
    void note(Databases database, const std::shared_ptr<CorePersistence::GRDBConnection>& connection,
              std::uint64_t databaseVersion, bool migrates, bool archive);
    std::shared_ptr<CorePersistence::GRDBMigrator>
    registerDatabase(Databases database, const std::string& baseName,
                     std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> settings,
                     const std::vector<std::string>& names, const std::string& versionLabel,
                     bool shouldBackup, std::optional<std::int64_t> cacheSizeKB = std::nullopt);
    void backupBeforeMigration(const std::shared_ptr<CorePersistence::GRDBConnection>& connection,
                               std::uint64_t databaseVersion);
    void registerConnection(const std::shared_ptr<CorePersistence::GRDBConnection>& connection,
                            const std::vector<std::string>& names);

    std::shared_ptr<PersistenceModuleConfig> config_;
    std::optional<Platform::Date> backupDate_;
    MigrationPrompt prompt_;
    bool isBetaBuild_ = false;
    std::function<void()> exit_;
    std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> aestheticSettings_, facesSettings_,
        messageSettings_;
    std::optional<std::shared_future<IntegrityCheckResult>> integrityCheck_;
    struct Registered {
        Databases database;
        std::shared_ptr<CorePersistence::GRDBConnection> connection;
        std::uint64_t databaseVersion;
        bool migrates;
        bool archive;
    };
    std::vector<Registered> registered_;
    bool archivesDeclined_ = false;
};

} // namespace Persistence
