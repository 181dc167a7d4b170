#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/DatabaseBackup/MonitorableTask.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"

namespace Persistence {

// One entry of the index "backups.json".
struct DatabasesBackup {
    Platform::Date date;
    std::string fileName;
    bool operator==(const DatabasesBackup&) const = default;
};
void to_json(Platform::JSON& j, const DatabasesBackup& b);
void from_json(const Platform::JSON& j, DatabasesBackup& b);

class DatabaseBackupServiceError : public Platform::QuilloError {
public:
    enum class Code { emptyBackupsUrls, invalidBackupEntry, damagedArchive };
    DatabaseBackupServiceError(Code code, std::string description)
        : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Archives the record databases into ZIP files in R/Backups (page copies with
// SQLite's online backup, stored entries) and restores them.
class DatabaseBackupService {
public:
    // Resolves a connection by name ("app", "userData", "sharing"); may give null.
    using ConnectionProvider =
        std::function<std::shared_ptr<CorePersistence::GRDBConnection>(const std::string& name)>;

    DatabaseBackupService(
        std::shared_ptr<PersistenceModuleConfig> config, ConnectionProvider connections,
        std::function<Platform::Date()> now = [] { return Platform::now(); });

    std::vector<DatabasesBackup> backups() const;
    void readBackupsFile();
    // Written to a temporary file and renamed over the index.
    void writeBackupsFile();

    // The catalog, user-data and sharing databases into one indexed archive.
    MonitorableTask<bool> backup();
    // Replaces the live catalog, user-data and sharing databases by the
    // archive's copies; their pools stay closed until the application restarts.
    MonitorableTask<bool> restore(const DatabasesBackup& databasesBackup);
    // One database into R/Backups/<yyyyMMdd-HHmmss>/<name>-v<version>.zip; throws on failure.
    // The folder is this service's own for that date: when another run
    // already made one of that name, a counter is appended ("-2", ...); an
    // archive of the same name already in it is replaced. The archive and
    // its folder are on disk when this returns, and the archive is noted as
    // the one of the migration about to run (see archiveOfInterruptedMigration).
    bool backupDatabaseBeforeMigration(std::uint64_t databaseVersion, Platform::Date backupDate,
                                       const CorePersistence::GRDBConnection& connection);
    // The archive an earlier start made of this database at this version
    // before it was stopped, when that archive is still there: the database
    // has not finished the migration that archive was made for.
    std::optional<std::filesystem::path>
    archiveOfInterruptedMigration(const CorePersistence::GRDBConnection& connection,
                                  std::uint64_t databaseVersion) const;
    // Forgets that note (the database has finished its migration).
    void forgetMigrationArchive(const CorePersistence::GRDBConnection& connection);
    // What a stopped backup leaves behind: temporary copies and archive
    // folders with nothing in them. Archives and set-aside live files stay.
    void removeLeftovers();
    // The backups folder, its folders (0700) and its files (0600) made
    // private, also those an earlier build left readable by others.
    void makeBackupsPrivate();
    MonitorableTask<bool> backupDatabase(const CorePersistence::GRDBConnection& from,
                                         const std::filesystem::path& parentFolder);

    // Makes a file's contents, or a folder's entries, reach the disk; the
    // platform's syncs unless a test watches them.
    using Sync = std::function<void(const std::filesystem::path&)>;
    void setSync(Sync file, Sync folder) {
        syncFile_ = std::move(file);
        syncFolder_ = std::move(folder);
    }

    std::filesystem::path backupsFolder() const;
    static std::string preMigrationFolderName(Platform::Date date);
    static std::string userArchiveName(Platform::Date date);

private:
    std::filesystem::path root() const;
    std::filesystem::path makeTemporaryFolder(const std::string& prefix = temporaryPrefix) const;
    std::filesystem::path preMigrationFolder(Platform::Date date);
    std::filesystem::path migrationNote(const CorePersistence::GRDBConnection& connection) const;
    void writeMigrationNote(const CorePersistence::GRDBConnection& connection, std::uint64_t databaseVersion,
                            const std::filesystem::path& archive);
    static constexpr const char* temporaryPrefix = ".tmp-";
    void unarchive(const DatabasesBackup& entry, TaskProgress& progress);

    std::shared_ptr<PersistenceModuleConfig> config_;
    ConnectionProvider connections_;
    std::function<Platform::Date()> now_;
    mutable std::mutex mutex_;
    std::vector<DatabasesBackup> backups_;
    std::map<Platform::Date, std::filesystem::path> preMigrationFolders_;
    Sync syncFile_, syncFolder_;
    Platform::DispatchQueue workerQueue_{"DatabaseBackupService"};
};

} // namespace Persistence
