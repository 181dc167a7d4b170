/*
 * Copies live databases with SQLite's online backup, packs the copies into ZIP archives under the
 * Backups folder, and swaps archived files back in for live ones. The index, the migration notes,
 * the pre-migration archives and the restored files are built under temporary names and then
 * renamed into place. Copying, packing and restoring take turns on workerQueue_, while mutex_
 * guards the entry list and the map of pre-migration folders. A migration is bracketed by
 * backupDatabaseBeforeMigration, which leaves a note, and forgetMigrationArchive, which deletes
 * it; a note found at a later start leads back to the archive already made.
 */
#include "Persistence/DatabaseBackup/DatabaseBackupService.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Persistence/DatabaseBackup/ZipArchive.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/FileLock.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

namespace fs = std::filesystem;
using CorePersistence::GRDBConnection;

namespace {
void logDebug(const std::string& text) {
    CorePersistence::logger()->logMessage(Platform::LogLevel::debug, text);
}

std::string formatDate(Platform::Date date, const char* pattern, bool local) {
    return Platform::DateText::format(date, pattern,
                                      local ? Platform::TimeZone::current() : Platform::TimeZone::utc());
}

// Deletes the folder when the scope ends, on success and on a throw alike. The error_code overload
// matters: a throw from this destructor during unwinding would end the program.
struct FolderRemover {
    fs::path path;
    ~FolderRemover() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// Both backup and restore walk this list. Backup fails when one of the names gives no connection,
// while restore skips that name. The unit count in backup() is this list's length plus one, so a
// new name needs that total raised.
const char* kDatabaseNames[] = {"app", "userData", "sharing"};

// Archives hold private data: folders 0700, files 0600, whatever the umask.
void makePrivateFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void makePrivateFile(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// An earlier packer wrote "<name>.zip.XXXXXX" beside the archive and renamed it at the end.
bool isPartialArchive(const std::string& name) {
    auto at = name.rfind(".zip.");
    return at != std::string::npos && name.size() == at + 5 + 6;
}

// This must not begin with temporaryPrefix: removeLeftovers deletes names with that prefix, but
// passes over other folders with a leading dot.
const char* kRestoreAsidePrefix = ".restore-aside-";
const char* kMigrationNotePrefix = ".migration-";
} // namespace

void to_json(Platform::JSON& j, const DatabasesBackup& b) {
    j = Platform::JSON{{"date", Platform::timeIntervalSinceReferenceDate(b.date)}, {"fileName", b.fileName}};
}

// A missing key or a wrong type throws, which makes readBackupsFile fail as a whole rather than
// load part of the list.
void from_json(const Platform::JSON& j, DatabasesBackup& b) {
    b.date = Platform::dateWithTimeIntervalSinceReferenceDate(j.at("date").get<double>());
    b.fileName = j.at("fileName").get<std::string>();
}

DatabaseBackupService::DatabaseBackupService(std::shared_ptr<PersistenceModuleConfig> config,
                                             ConnectionProvider connections,
                                             std::function<Platform::Date()> now)
    : config_(std::move(config)), connections_(std::move(connections)), now_(std::move(now)),
      syncFile_(Platform::syncFile), syncFolder_(Platform::syncFolder) {
    // An unreadable index, or a missing data folder setting (root() throws), is logged and leaves
    // the list empty, so the service can still be constructed.
    try {
        readBackupsFile();
    } catch (const std::exception& e) {
        CorePersistence::logger()->logMessage(Platform::LogLevel::warning, "Could not read backups file");
        CorePersistence::logger()->logMessage(Platform::LogLevel::error, e.what());
    }
}

// Returns a copy made under the lock, so a caller can walk the list while a running backup adds to
// it.
std::vector<DatabasesBackup> DatabaseBackupService::backups() const {
    std::lock_guard lock(mutex_);
    return backups_;
}

fs::path DatabaseBackupService::root() const {
    if (!config_ || !config_->rootURLForDataStorage())
        throw DatabaseBackupServiceError(DatabaseBackupServiceError::Code::emptyBackupsUrls,
                                         "No data folder is configured for backups");
    return *config_->rootURLForDataStorage();
}

fs::path DatabaseBackupService::backupsFolder() const {
    return root() / "Backups";
}

// UTC keeps the name independent of the device's time zone. The format has whole seconds, so two
// dates within one second give the same name; preMigrationFolder settles that clash.
std::string DatabaseBackupService::preMigrationFolderName(Platform::Date date) {
    return formatDate(date, "yyyyMMdd-HHmmss", false);
}

// Local time, because this name is for the user's own archives. Two backups in the same second get
// the same name, and packFolder then refuses the second one instead of overwriting the first.
std::string DatabaseBackupService::userArchiveName(Platform::Date date) {
    return formatDate(date, "yyyy-MM-dd HH:mm:ss", true) + ".zip";
}

fs::path DatabaseBackupService::makeTemporaryFolder(const std::string& prefix) const {
    // Inside the data folder, so the restore's final moves are renames on one file system.
    makePrivateFolder(backupsFolder());
    fs::path folder = backupsFolder() / (prefix + Platform::UUID().uuidString());
    std::error_code ec;
    if (fs::exists(folder, ec))
        fs::remove_all(folder, ec);
    makePrivateFolder(folder);
    return folder;
}

// Picks the folder without creating it. The choice is remembered by date, so several databases
// archived with the same backupDate share one folder even after it exists on disk. If
// "20240102-030405" is already taken by another run, the result is "20240102-030405-2", then "-3"
// and so on.
fs::path DatabaseBackupService::preMigrationFolder(Platform::Date date) {
    std::lock_guard lock(mutex_);
    auto known = preMigrationFolders_.find(date);
    if (known != preMigrationFolders_.end())
        return known->second;
    // A folder of this name from another run (a restart within the same second) stays as it is.
    const std::string base = preMigrationFolderName(date);
    fs::path folder = backupsFolder() / base;
    std::error_code ec;
    // A dangling symlink does not "exist" but still occupies the name, hence the second test.
    for (int counter = 2; fs::exists(folder, ec) || fs::is_symlink(folder, ec); ++counter)
        folder = backupsFolder() / (base + "-" + std::to_string(counter));
    preMigrationFolders_[date] = folder;
    return folder;
}

void DatabaseBackupService::readBackupsFile() {
    logDebug("[DatabaseBackupService] will read backups file");
    fs::path index = backupsFolder() / "backups.json";
    // A missing index is normal before the first backup and leaves the current list as it was.
    // Decoding comes before the lock and the assignment, so a malformed file throws without
    // disturbing the list.
    std::ifstream in(index, std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        auto list = Platform::decodeJSON<std::vector<DatabasesBackup>>(text.str());
        std::lock_guard lock(mutex_);
        backups_ = std::move(list);
    }
    logDebug("[DatabaseBackupService] did read backups file");
}

void DatabaseBackupService::writeBackupsFile() {
    logDebug("[DatabaseBackupService] will write backups file");
    fs::path folder = backupsFolder();
    fs::path index = folder / "backups.json";
    std::error_code ec;
    if (!fs::exists(folder, ec))
        fs::create_directories(folder, ec);
    std::string text;
    {
        // Only the snapshot is taken under the lock; the slower disk work below runs without it.
        std::lock_guard lock(mutex_);
        text = Platform::JSON(backups_).dump(2);
    }
    // The unique suffix keeps two writers from sharing one temporary file, and the prefix is one
    // that removeLeftovers looks for.
    fs::path temporary = folder / (".backups.json." + Platform::UUID().uuidString());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Permissions are narrowed while the file is still empty, before any text goes in.
        makePrivateFile(temporary);
        out << text;
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            // Streams need not set errno, so EIO stands in when it is zero.
            throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                    "Could not write " + temporary.string());
        }
    }
    // The stream is closed by now. The rename replaces the old index in one step, so a reader
    // finds either the old list or the new one, and an earlier failure leaves the old one intact.
    fs::rename(temporary, index);
    logDebug("[DatabaseBackupService] did write backups file");
}

// Builds a task that copies one database into parentFolder; nothing is copied until run(). The
// handler holds the connection by reference and uses this service, so both must outlive the run.
MonitorableTask<bool> DatabaseBackupService::backupDatabase(const GRDBConnection& from,
                                                            const fs::path& parentFolder) {
    MonitorableTask<bool> task;
    task.handler = [this, &from, parentFolder](TaskProgress& progress) {
        CorePersistence::GRDBConnectionFactory factory(
            {parentFolder, from.databaseFileName(), std::nullopt, "sqlite", false, std::nullopt});
        auto copy = factory.open();
        workerQueue_.sync([&] {
            // SQLite refuses a backup into a connection that has a transaction open, so the
            // destination is used without one. The source is read inside its pool's read access
            // for the whole copy.
            copy->dbPool().writeWithoutTransaction([&](CorePersistence::Database& destination) {
                from.dbPool().read([&](CorePersistence::Database& source) { source.backup(destination); });
            });
        });
        // The archive holds one self-contained file, not the copy's log.
        copy->dbPool().writeWithoutTransaction([](CorePersistence::Database& db) {
            db.checkpoint(CorePersistence::Database::CheckpointMode::truncate);
        });
        progress.complete();
        copy->close();
        // These go after close(), when the copy no longer uses them. packFolder takes every
        // regular file in the folder, so a leftover companion would end up in the archive.
        std::error_code ec;
        for (const char* companion : {"-wal", "-shm"})
            fs::remove(factory.databaseURL().string() + companion, ec);
        return true;
    };
    return task;
}

// The task makes all copies first, packs them into one archive, and only then records the entry. A
// failure before that leaves the list untouched, and the temporary copies are removed either way.
MonitorableTask<bool> DatabaseBackupService::backup() {
    MonitorableTask<bool> task;
    // Three database copies and one packing step, one unit each. After two finished copies the
    // fraction is 2 / 4 = 0.5.
    task.progress->setTotalUnitCount(4);
    task.handler = [this](TaskProgress& progress) {
        logDebug("[DatabaseBackupService] will backup databases");
        fs::path temporary = makeTemporaryFolder();
        FolderRemover remover{temporary};
        // The clock is read once, so the entry's date and the file name made from it agree.
        DatabasesBackup entry{now_(), ""};
        entry.fileName = userArchiveName(entry.date);
        fs::path folder = backupsFolder();
        fs::path archive = folder / entry.fileName;
        makePrivateFolder(folder);
        auto packing = std::make_shared<TaskProgress>();
        std::vector<MonitorableTask<bool>> copies;
        // Holds the connections for the length of the handler, because the copy tasks keep plain
        // references to them.
        std::vector<std::shared_ptr<GRDBConnection>> sources;
        // All connections are resolved before the first copy runs, so a missing database stops the
        // backup before any copying is done.
        for (const char* name : kDatabaseNames) {
            auto connection = connections_ ? connections_(name) : nullptr;
            if (!connection)
                throw DatabaseBackupServiceError(DatabaseBackupServiceError::Code::emptyBackupsUrls,
                                                 std::string("No database registered as ") + name);
            sources.push_back(connection);
        }
        for (const auto& source : sources) {
            copies.push_back(backupDatabase(*source, temporary));
            progress.addChild(copies.back().progress, 1);
        }
        progress.addChild(packing, 1);
        for (auto& copy : copies)
            copy.run();
        workerQueue_.sync([&] {
            packFolder(temporary, archive);
            makePrivateFile(archive);
        });
        packing->complete();
        {
            std::lock_guard lock(mutex_);
            backups_.push_back(entry);
        }
        // The archive is already complete here, so a failed index write is logged and the backup
        // still counts as done. The entry stays in memory and goes out with the next successful
        // write.
        try {
            writeBackupsFile();
        } catch (const std::exception& e) {
            CorePersistence::logger()->logMessage(
                Platform::LogLevel::error,
                std::string("[DatabaseBackupService] could not write backups file: ") + e.what());
        }
        logDebug("[DatabaseBackupService] did backup databases");
        return true;
    };
    return task;
}

// The order gives crash protection: finish and sync the archive in a temporary folder, create and
// sync its destination, write the note, then rename the archive and sync again. The caller can
// begin the migration only after this returns, since until then the archive may not be on disk
// under its final name.
bool DatabaseBackupService::backupDatabaseBeforeMigration(std::uint64_t databaseVersion,
                                                          Platform::Date backupDate,
                                                          const GRDBConnection& connection) {
    logDebug("[DatabaseBackupService] will backup database " + connection.databaseFileName() +
             " before migration");
    fs::path temporary = makeTemporaryFolder();
    FolderRemover remover{temporary};
    // The copy gets its own subfolder so that the archive, written one level up, is not in the
    // folder being packed.
    fs::path copyFolder = temporary / "copy";
    makePrivateFolder(copyFolder);
    // For a database file named "app" at version 7 this gives "app-v7.zip".
    const std::string name = connection.databaseFileName() + "-v" + std::to_string(databaseVersion) + ".zip";
    fs::path packed = temporary / name;
    backupDatabase(connection, copyFolder).run();
    workerQueue_.sync([&] {
        packFolder(copyFolder, packed);
        makePrivateFile(packed);
        // The contents must be on disk before the rename; otherwise a power loss could leave the
        // final name pointing at incomplete data.
        syncFile_(packed);
    });
    fs::path folder = preMigrationFolder(backupDate);
    makePrivateFolder(folder);
    // Syncing the parent makes the entry of the newly created folder durable, not just what will
    // be put inside it.
    syncFolder_(backupsFolder());
    fs::path archive = folder / name;
    // The note goes first: a start stopped before the rename finds no archive and makes it anew.
    writeMigrationNote(connection, databaseVersion, archive);
    // Both paths lie under Backups, so this is a rename within one file system. It replaces an
    // archive of the same name from an earlier call with this date.
    fs::rename(packed, archive);
    syncFolder_(folder);
    logDebug("[DatabaseBackupService] did backup databases before migration " + archive.filename().string());
    return true;
}

// There is one note per database file name, so a newer migration's note replaces the older one.
fs::path DatabaseBackupService::migrationNote(const GRDBConnection& connection) const {
    return backupsFolder() / (kMigrationNotePrefix + connection.databaseFileName() + ".json");
}

// Uses the same write, sync, rename, sync sequence as the archive, so after a crash the note is
// either the old one or a complete new one.
void DatabaseBackupService::writeMigrationNote(const GRDBConnection& connection,
                                               std::uint64_t databaseVersion, const fs::path& archive) {
    fs::path note = migrationNote(connection);
    // A stop before the rename leaves this ".new" file, which removeLeftovers recognises by prefix
    // and extension.
    fs::path temporary = note.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        makePrivateFile(temporary);
        out << Platform::JSON{{"version", databaseVersion},
                              {"archive", fs::relative(archive, backupsFolder()).string()}}
                   .dump();
        out.flush();
        if (!out)
            throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                    "Could not write " + temporary.string());
    }
    syncFile_(temporary);
    fs::rename(temporary, note);
    syncFolder_(backupsFolder());
}

std::optional<fs::path>
DatabaseBackupService::archiveOfInterruptedMigration(const GRDBConnection& connection,
                                                     std::uint64_t databaseVersion) const {
    std::ifstream in(migrationNote(connection), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        auto note = Platform::JSON::parse(text.str());
        // A note for another version belongs to a different migration, so its archive does not
        // hold the state about to be migrated.
        if (note.at("version").get<std::uint64_t>() != databaseVersion)
            return std::nullopt;
        fs::path archive = backupsFolder() / note.at("archive").get<std::string>();
        // Only an archive inside the backups folder counts.
        auto relative = archive.lexically_normal().lexically_relative(backupsFolder().lexically_normal());
        // A note with "../x.zip" gives a relative path starting with "..". An absolute path is
        // caught too: joining it discards the Backups part, and the result again has to climb out
        // with "..".
        if (relative.empty() || *relative.begin() == "..")
            return std::nullopt;
        std::error_code ec;
        // The note is written before the archive gets its name, so a note alone does not prove
        // that the archive exists.
        if (!fs::is_regular_file(archive, ec))
            return std::nullopt;
        return archive;
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable note is no note: archive again
    }
}

// Deletes only the note; the archive stays. A note that is already gone is not an error.
void DatabaseBackupService::forgetMigrationArchive(const GRDBConnection& connection) {
    std::error_code ec;
    fs::remove(migrationNote(connection), ec);
}

// Clean-up after an interrupted run. It cannot tell an abandoned temporary folder from one in use,
// so it must not run while a backup or restore is working.
void DatabaseBackupService::removeLeftovers() {
    std::error_code ec;
    fs::path folder = backupsFolder();
    if (!fs::is_directory(folder, ec))
        return;
    // Paths are collected first and deleted afterwards, so the folders do not change while they
    // are being listed.
    std::vector<fs::path> doomed;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (startsWith(name, temporaryPrefix) || startsWith(name, ".backups.json.") ||
            (startsWith(name, kMigrationNotePrefix) && entry.path().extension() == ".new")) {
            doomed.push_back(entry.path());
            continue;
        }
        // What remains of interest are the dated folders. User archives and the index are files,
        // and set-aside folders start with a dot, so they are all passed over here.
        if (startsWith(name, ".") || entry.is_symlink() || !entry.is_directory())
            continue;
        bool empty = true;
        for (const auto& inner : fs::directory_iterator(entry.path(), ec)) {
            // A folder holding only "app-v3.zip.Ab12Cd" goes together with that file. If it also
            // holds "app-v3.zip", only the partial file goes.
            if (inner.is_regular_file() && isPartialArchive(inner.path().filename().string()))
                doomed.push_back(inner.path());
            else
                empty = false;
        }
        if (empty)
            doomed.push_back(entry.path());
    }
    // Partial files before their folders.
    std::sort(doomed.begin(), doomed.end(), [](const fs::path& a, const fs::path& b) { return a > b; });
    for (const auto& path : doomed) {
        logDebug("[DatabaseBackupService] removing what a stopped backup left: " + path.string());
        fs::remove_all(path, ec);
    }
}

void DatabaseBackupService::makeBackupsPrivate() {
    std::error_code ec;
    fs::path folder = backupsFolder();
    // Setting permissions follows symlinks, so a link here or in the loop below would change the
    // mode of a target outside this folder.
    if (!fs::is_directory(folder, ec) || fs::is_symlink(folder, ec))
        return;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec))
            continue;
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, ec);
        else if (it->is_regular_file(ec))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, ec);
        // The loop condition tests ec, so without this one file whose mode cannot be set would end
        // the walk and leave the rest unchanged.
        ec.clear();
    }
}

// The entry is copied into the handler, so the caller's object may go away before run(); the
// service itself must stay alive.
MonitorableTask<bool> DatabaseBackupService::restore(const DatabasesBackup& databasesBackup) {
    MonitorableTask<bool> task;
    task.handler = [this, databasesBackup](TaskProgress& progress) {
        logDebug("[DatabaseBackupService] will restore databases backup at " +
                 Platform::databaseDateString(databasesBackup.date));
        auto unpacking = std::make_shared<TaskProgress>();
        progress.addChild(unpacking, 100);
        unarchive(databasesBackup, *unpacking);
        unpacking->complete();
        logDebug("[DatabaseBackupService] did restore databases backup at " +
                 Platform::databaseDateString(databasesBackup.date));
        return true;
    };
    return task;
}

// Unpacks into a staging folder, checks the databases there, and only then swaps files. Live files
// are moved aside rather than deleted, so a failure during the swap can put them back.
void DatabaseBackupService::unarchive(const DatabasesBackup& entry, TaskProgress& progress) {
    const fs::path r = root();
    // The name comes from the index file, so it is checked before being joined to a path: it must
    // be a bare file name ending in ".zip".
    if (!isPlainFileName(entry.fileName) || fs::path(entry.fileName).extension() != ".zip")
        throw DatabaseBackupServiceError(DatabaseBackupServiceError::Code::invalidBackupEntry,
                                         "Backup entry names no archive of the backups folder: " +
                                             entry.fileName);
    const fs::path archive = backupsFolder() / entry.fileName;
    workerQueue_.sync([&] {
        fs::path staging = makeTemporaryFolder();
        FolderRemover stagingRemover{staging};
        auto names = unpackArchive(archive, staging,
                                   [&](double f) { progress.setCompletedUnitCount(std::int64_t(f * 50)); });
        progress.setTotalUnitCount(100);

        // Every archived database must open and pass a quick check before anything live is touched.
        for (const auto& name : names) {
            // Other entries skip the database check but are still restored with the rest.
            if (fs::path(name).extension() != ".sqlite")
                continue;
            try {
                CorePersistence::Configuration config;
                // Read-only, so the check does not write to the staged database. The queue is
                // destroyed at the end of this try block, before the file is moved into place.
                config.readonly = true;
                CorePersistence::DatabaseQueue copy((staging / name).string(), config);
                auto rows = copy.read([](CorePersistence::Database& db) {
                    return db.fetchValues<std::string>("PRAGMA quick_check");
                });
                // A sound database gives exactly one row, "ok". Otherwise the rows describe
                // problems, and the first one goes into the error.
                if (rows != std::vector<std::string>{"ok"})
                    throw std::runtime_error(rows.empty() ? "no result" : rows.front());
            } catch (const std::exception& e) {
                throw DatabaseBackupServiceError(DatabaseBackupServiceError::Code::damagedArchive,
                                                 "Archived database " + name + " is damaged: " + e.what());
            }
        }

        // Close the live databases; set aside (never delete yet) every live file that will be replaced.
        // Never a temporary folder: after a crash it holds live files and must survive the clean-up.
        fs::path aside = makeTemporaryFolder(kRestoreAsidePrefix);
        std::vector<std::pair<fs::path, fs::path>> setAside; // live path -> aside path
        std::vector<fs::path> placed;
        // Does nothing when the live file is missing or one of that name was already set aside, so
        // the two passes below may overlap. The pair is recorded after the rename, so rollBack
        // handles only files that really moved.
        auto moveAside = [&](const fs::path& live) {
            std::error_code ec;
            if (!fs::exists(live, ec))
                return;
            fs::path target = aside / live.filename();
            if (fs::exists(target, ec))
                return;
            fs::rename(live, target);
            setAside.emplace_back(live, target);
        };
        // New files are removed first to free their names, then the old ones return. Errors are
        // ignored so that one failure neither stops the remaining steps nor hides the original
        // exception.
        auto rollBack = [&] {
            std::error_code ec;
            for (auto it = placed.rbegin(); it != placed.rend(); ++it)
                fs::remove(*it, ec);
            for (auto it = setAside.rbegin(); it != setAside.rend(); ++it)
                fs::rename(it->second, it->first, ec);
        };
        try {
            for (const char* dbName : kDatabaseNames) {
                auto connection = connections_ ? connections_(dbName) : nullptr;
                if (!connection)
                    continue;
                // Closing comes before any move: an open connection would go on using the renamed
                // file. It applies to databases absent from the archive as well.
                connection->close();
                const std::string base = connection->databaseFileName();
                bool archived = std::find(names.begin(), names.end(), base + ".sqlite") != names.end();
                // The log and shared-memory files belong to the old database and must leave with
                // it; SQLite could otherwise try to apply the old log to the restored file.
                if (archived)
                    for (const char* ext : {".sqlite", ".sqlite-wal", ".sqlite-shm"})
                        moveAside(r / (base + ext));
            }
            // Covers archive entries that belong to none of the listed databases. Names handled
            // above are no longer live, so they are skipped.
            for (const auto& name : names)
                moveAside(r / name);
            for (const auto& name : names) {
                // Staging lies inside the data folder, so this is a rename and not a copy.
                // Recording the path afterwards tells rollBack what to remove.
                fs::rename(staging / name, r / name);
                placed.push_back(r / name);
            }
        } catch (...) {
            rollBack();
            std::error_code ec;
            fs::remove_all(aside, ec);
            throw;
        }
        // The old files are given up only now that all archived files are in place.
        std::error_code ec;
        fs::remove_all(aside, ec);
        progress.setCompletedUnitCount(100);
    });
}

} // namespace Persistence
