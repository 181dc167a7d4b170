/*
 * Opens the application's SQLite files, checks them, publishes their connections in the container
 * and queues their migrations. Registration comes first: it opens a file, compares its version
 * with the build's and notes in registered_ whether it must migrate and be archived.
 * archiveBeforeMigrations() then walks that list, and migrateDatabases() takes the migrators that
 * registration returned. The backup service has to be in the container before the archive step,
 * since a database that needs a new archive fails without it.
 */
#include "Persistence/QuilloPersistenceModule.h"

#include <algorithm>
#include <cstdlib>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "Persistence/ConnectionName.h"
#include "Persistence/DatabaseBackup/DatabaseBackupService.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Repositories/RepositoryRegistration.h"
#include "Platform/NotificationCenter/NotificationCenter.h"

namespace Persistence {

using CorePersistence::Database;
using CorePersistence::GRDBConnection;
using CorePersistence::GRDBMigrator;

namespace {
void log(Platform::LogLevel level, const std::string& text) {
    CorePersistence::logger()->logMessage(level, text);
}

std::string errorsDescription(PersistenceModule::Errors::Code code,
                              std::optional<PersistenceModule::Databases> db, const std::string& detail) {
    std::string text;
    switch (code) {
    case PersistenceModule::Errors::Code::damagedDatabase:
        text = "The database could not be opened";
        break;
    case PersistenceModule::Errors::Code::cannotBuildDatabaseUrl:
        text = "The database location could not be formed or opened";
        break;
    case PersistenceModule::Errors::Code::baseIsInAFutureVersion:
        text = "The database was written by a newer version of Quillo";
        break;
    case PersistenceModule::Errors::Code::loadingError:
        text = "The persistence services could not be loaded";
        break;
    case PersistenceModule::Errors::Code::emptyConfig:
        text = "The persistence configuration is empty";
        break;
    case PersistenceModule::Errors::Code::backupFailed:
        text = "The database could not be archived before its migration";
        break;
    case PersistenceModule::Errors::Code::foreignDatabase:
        text = "The file is not a Quillo database and was left as it was";
        break;
    }
    // Both parts are optional. For example, damagedDatabase with Databases::geo and the detail "x"
    // gives "The database could not be opened (geocity): x".
    if (db)
        text += " (" + PersistenceModule::fileName(*db) + ")";
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

// Ours: empty (new), or carrying the migrator's bookkeeping.
void acceptOnlyOurDatabase(Database& db, PersistenceModule::Databases database) {
    // A file without any schema object has no row in sqlite_master, so it counts as new and is
    // accepted before the bookkeeping table is looked for.
    if (!db.fetchOne("SELECT 1 FROM sqlite_master"))
        return;
    if (db.tableExists(CorePersistence::DatabaseMigrator::tableName))
        return;
    throw PersistenceModule::Errors(PersistenceModule::Errors::Code::foreignDatabase, database,
                                    "it has tables but no " +
                                        std::string(CorePersistence::DatabaseMigrator::tableName));
}

// SQLite answers a passed quick_check with the single row "ok" and a failed one with rows
// describing the problems. Anything but that exact answer, an empty result included, is treated as
// damage.
void quickCheck(GRDBConnection& connection, PersistenceModule::Databases database) {
    std::vector<std::string> rows;
    try {
        rows = connection.dbPool().read(
            [](Database& db) { return db.fetchValues<std::string>("PRAGMA quick_check"); });
    } catch (const std::exception& e) {
        // A check that cannot run gets the same code as a failed one, so callers handle both
        // alike; only the detail text tells them apart.
        throw PersistenceModule::Errors(PersistenceModule::Errors::Code::damagedDatabase, database,
                                        std::string("its quick check could not run: ") + e.what());
    }
    if (rows == std::vector<std::string>{"ok"})
        return;
    throw PersistenceModule::Errors(PersistenceModule::Errors::Code::damagedDatabase, database,
                                    "it failed its quick check: " +
                                        (rows.empty() ? "no result" : rows.front()));
}
} // namespace

// The base class receives the finished text, while the code and database stay readable on their
// own, which lets registerDatabase() rethrow an error with the same code and more context.
PersistenceModule::Errors::Errors(Code code, std::optional<Databases> database, std::string detail)
    : QuilloError(errorsDescription(code, database, detail)), code_(code), database_(database) {}

std::string PersistenceModule::rawValue(Databases database) {
    switch (database) {
    case Databases::app:
        return "app";
    case Databases::cache:
        return "cache";
    case Databases::signature:
        return "signature";
    case Databases::aesthetic:
        return "aesthetic";
    case Databases::geo:
        return "geo";
    case Databases::user:
        return "user";
    case Databases::faces:
        return "faces";
    case Databases::message:
        return "message";
    case Databases::sharing:
        return "sharing";
    }
    return {};
}

std::optional<PersistenceModule::Databases> PersistenceModule::databasesFromRawValue(std::string_view raw) {
    // The search relies on this list naming every enumerator: a new one added to rawValue() but
    // not here could be written out but not read back. Matching is exact, so "geo" is found and
    // "Geo" gives std::nullopt.
    for (auto d : {Databases::app, Databases::cache, Databases::signature, Databases::aesthetic,
                   Databases::geo, Databases::user, Databases::faces, Databases::message, Databases::sharing})
        if (rawValue(d) == raw)
            return d;
    return std::nullopt;
}

// These base names select the files on disk and can differ from rawValue(), as with "geo" and
// "geocity". Changing one makes open() look for another file and leaves the existing data behind.
std::string PersistenceModule::fileName(Databases database) {
    switch (database) {
    case Databases::app:
        return "Quillo";
    case Databases::cache:
        return "QuilloCache";
    case Databases::signature:
        return "QuilloSignature";
    case Databases::aesthetic:
        return "QuilloAesthetics";
    case Databases::geo:
        return "geocity";
    case Databases::user:
        return "QuilloUserData";
    case Databases::faces:
        return "QuilloFaces";
    case Databases::message:
        return "QuilloMessages";
    case Databases::sharing:
        return "QuilloSharing";
    }
    return {};
}

PersistenceModule::PersistenceModule(std::shared_ptr<Platform::Container> container,
                                     Platform::ObjectScopePtr scope,
                                     std::shared_ptr<PersistenceModuleConfig> config)
    : Module(std::move(container), scope ? std::move(scope) : Platform::ObjectScope::container()),
      config_(std::move(config)), prompt_([](bool) { return MigrationChoice::archiveAndMigrate; }),
      exit_([] { std::exit(0); }), messageSettings_(MessageQueue::makeMessageDatabaseSettings()) {
    // The constructor parameter hides the member of the same name and has already been moved from,
    // so this-> is needed to reach the stored container.
    setMigrationContainer(this->container);
}

void PersistenceModule::setContainer(std::shared_ptr<Platform::Container> newContainer) {
    // The base call has to come first, because the next line passes on the member and not the
    // argument, which has been moved from.
    Module::setContainer(std::move(newContainer));
    setMigrationContainer(container);
}

void PersistenceModule::registerConfigAndBackupService() {
    // A local copy lets the factories capture the shared pointer instead of this, so they stay
    // valid if the container outlives the module.
    auto config = config_;
    container->registerFactory<PersistenceModuleConfig>([config] { return config; }, sharedScope);
    // The container stores the factory below. A strong pointer captured there would make the
    // container keep itself alive.
    std::weak_ptr<Platform::Container> weak = container;
    container->registerFactory<DatabaseBackupService>(
        [config, weak] {
            return std::make_shared<DatabaseBackupService>(
                config, [weak](const std::string& name) -> std::shared_ptr<GRDBConnection> {
                    // Connections are looked up by name only when the service asks, so the service
                    // can be registered before any database is open. Once the container is gone
                    // the lookup gives nullptr.
                    auto c = weak.lock();
                    return c ? c->resolveOptional<GRDBConnection>(name) : nullptr;
                });
        },
        sharedScope);
}

void PersistenceModule::rejectDatabaseInAFutureVersion(const std::string& fileBaseName,
                                                       std::uint64_t databaseVersion,
                                                       std::uint64_t appVersion) {
    // Equal and older versions pass. With a build at 12, a database at 12 or 9 is accepted and one
    // at 13 is refused.
    if (appVersion >= databaseVersion)
        return;
    log(Platform::LogLevel::error, "[BaseVersions] " + fileBaseName + " is in version " +
                                       std::to_string(databaseVersion) + ", this build stops at " +
                                       std::to_string(appVersion));
    throw Errors(Errors::Code::baseIsInAFutureVersion, std::nullopt,
                 fileBaseName + " is in version " + std::to_string(databaseVersion) +
                     ", this build stops at " + std::to_string(appVersion));
}

std::shared_ptr<GRDBConnection> PersistenceModule::open(Databases database, const std::string& baseName,
                                                        bool coordinated,
                                                        std::optional<std::int64_t> cacheSizeKB) {
    // A missing configuration and a configuration without a root end in the same
    // cannotBuildDatabaseUrl error.
    auto root = config_ ? config_->rootURLForDataStorage() : std::nullopt;
    if (!root)
        throw Errors(Errors::Code::cannotBuildDatabaseUrl);
    std::error_code ec;
    // The permissions are set only when this call created the folder, so an existing root keeps
    // its own. Failures land in ec and do not throw here.
    if (!std::filesystem::exists(*root, ec) && std::filesystem::create_directories(*root, ec))
        std::filesystem::permissions(*root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    CorePersistence::GRDBConnectionFactory factory(
        {*root, baseName, config_->databaseFileNameSuffix(), "sqlite", false, cacheSizeKB});
    auto configuration = factory.makeConfiguration();
    configuration.acceptExistingFile = [database](Database& db) { acceptOnlyOurDatabase(db, database); };
    configuration.privateFiles = true;
    std::shared_ptr<GRDBConnection> connection;
    try {
        connection = coordinated ? factory.openCoordinated(configuration) : factory.open(configuration);
    } catch (const Errors&) {
        // Our own errors leave unchanged, so a foreignDatabase refusal keeps its code and is not
        // reworded by the handler below.
        throw;
    } catch (const std::exception& e) {
        // Only the app database has its opening failures translated into a module error; for the
        // others the original exception reaches the caller.
        if (database == Databases::app)
            throw Errors(Errors::Code::cannotBuildDatabaseUrl, Databases::app, e.what());
        throw;
    }
    try {
        quickCheck(*connection, database);
    } catch (...) {
        // The caller has not received the connection yet, so this is the last place that can close
        // it explicitly when the check fails.
        connection->close();
        throw;
    }
    return connection;
}

void PersistenceModule::registerConnection(const std::shared_ptr<GRDBConnection>& connection,
                                           const std::vector<std::string>& names) {
    // Each name gets a factory that returns the same connection object, so aliases such as
    // ConnectionName::app and ConnectionName::appFace share one pool. The factories hold strong
    // references, which keep the connection alive as long as they are registered.
    for (const auto& name : names)
        container->registerFactory<GRDBConnection>(
            name, [connection] { return connection; }, sharedScope);
}

void PersistenceModule::backupBeforeMigration(const std::shared_ptr<GRDBConnection>& connection,
                                              std::uint64_t databaseVersion) {
    // Reaching this method means an archive is required, so a missing service is an error here,
    // whereas archiveBeforeMigrations() tolerates it for databases that need none.
    auto service = container->resolveOptional<DatabaseBackupService>();
    if (!service)
        throw Errors(Errors::Code::backupFailed, std::nullopt,
                     "no backup service is registered for " + connection->databaseFileName());
    try {
        // The date fixed by registerGRDBAppDatabase() is reused, so archives made in one start
        // carry the same date. The current time serves only when the app database has not been
        // registered.
        service->backupDatabaseBeforeMigration(
            databaseVersion, backupDate_.value_or(Platform::now()), *connection);
    } catch (const std::exception& e) {
        // Migrations that change user data never run without their archive.
        log(Platform::LogLevel::error, "[BaseVersions] Could not archive " + connection->databaseFileName() +
                                           " before migrating: " + e.what());
        connection->close();
        throw Errors(Errors::Code::backupFailed, std::nullopt,
                     connection->databaseFileName() + ": " + e.what());
    }
}

// Unlike the other databases, this one is opened through openCoordinated() and may ask the user
// before it migrates. The steps run from opening through version check and prompt to noting and
// registering, so a refusal or a "quit" leaves no connection in the container. The returned flag
// matches the archive flag noted for archiveBeforeMigrations().
std::pair<std::shared_ptr<GRDBMigrator>, bool> PersistenceModule::registerGRDBAppDatabase() {
    auto settings = DatabasesSettings::app();
    auto connection = open(Databases::app, fileName(Databases::app), true, std::nullopt);
    auto migrator = std::make_shared<GRDBMigrator>(connection, settings);
    std::uint64_t databaseVersion = 0;
    try {
        // The version is read before anything is decided, because the future-version check, the
        // prompt and the archive all depend on it.
        databaseVersion = settings->databaseVersion(*connection);
    } catch (const std::exception& e) {
        connection->close();
        throw Errors(Errors::Code::damagedDatabase, Databases::app,
                     std::string("its version could not be read: ") + e.what());
    }
    auto appVersion = settings->appVersion();
    log(Platform::LogLevel::info, "[BaseVersions] Database: " + std::to_string(databaseVersion) +
                                      " target: " + std::to_string(appVersion));
    try {
        rejectDatabaseInAFutureVersion(fileName(Databases::app), databaseVersion, appVersion);
    } catch (...) {
        connection->close();
        throw;
    }
    // Taken once here, even when this database does not migrate, so that later archives of other
    // databases can share it.
    backupDate_ = Platform::now();
    bool archive = false;
    // Version 0 stands for a new database with nothing to preserve, so it brings no prompt and no
    // archive. With a build at 8, version 5 migrates, while 0 and 8 give false.
    const bool migrates = databaseVersion != 0 && databaseVersion < appVersion;
    if (migrates) {
        MigrationChoice choice = prompt_ ? prompt_(isBetaBuild_) : MigrationChoice::archiveAndMigrate;
        // A beta build overrides a plain "migrate" answer, so the archive cannot be declined there
        // even if the prompt returns that choice.
        if (isBetaBuild_ && choice == MigrationChoice::migrate)
            choice = MigrationChoice::archiveAndMigrate;
        if (choice == MigrationChoice::quit) {
            // The connection is closed before the exit handler runs, since std::exit does not
            // destroy local objects. A replaced handler may return, and the throw then stops the
            // registration.
            connection->close();
            exit_();
            throw Errors(Errors::Code::loadingError, Databases::app, "migration cancelled");
        }
        log(Platform::LogLevel::warning,
            "[BaseVersions] Should migrate database: " + std::to_string(databaseVersion) + " to " +
                std::to_string(appVersion));
        archive = choice == MigrationChoice::archiveAndMigrate;
        archivesDeclined_ = !archive;
    }
    // A database that does not migrate is noted too, because archiveBeforeMigrations() has work to
    // do for it as well.
    note(Databases::app, connection, databaseVersion, migrates, archive);
    registerConnection(connection, {ConnectionName::app, ConnectionName::appFace});
    return {migrator, archive};
}

void PersistenceModule::note(Databases database, const std::shared_ptr<GRDBConnection>& connection,
                             std::uint64_t databaseVersion, bool migrates, bool archive) {
    // Registering a database again replaces its entry. Without this, the archive step would also
    // visit the earlier connection.
    registered_.erase(std::remove_if(registered_.begin(), registered_.end(),
                                     [&](const Registered& r) { return r.database == database; }),
                      registered_.end());
    registered_.push_back({database, connection, databaseVersion, migrates, archive});
}

void PersistenceModule::archiveBeforeMigrations() {
    // The service may be null here. That matters only for an entry that needs a new archive, where
    // backupBeforeMigration() looks it up again and throws.
    auto service = container->resolveOptional<DatabaseBackupService>();
    for (const auto& r : registered_) {
        // Nothing is pending for this database, so the service is told to forget any migration
        // archive it still tracks for it. A later migration then is not mistaken for the
        // continuation of an old one.
        if (!r.migrates) {
            if (service)
                service->forgetMigrationArchive(*r.connection);
            continue;
        }
        // It will migrate, but no archive was asked for, either because the user declined it or
        // because shouldBackup was false.
        if (!r.archive)
            continue;
        if (service) {
            if (auto kept = service->archiveOfInterruptedMigration(*r.connection, r.databaseVersion)) {
                // Its migration began before a stop: that archive holds the true earlier state.
                log(Platform::LogLevel::warning, "[BaseVersions] " + r.connection->databaseFileName() +
                                                     " resumes an interrupted migration; its archive " +
                                                     kept->string() + " is kept");
                continue;
            }
        }
        backupBeforeMigration(r.connection, r.databaseVersion);
    }
    // Pruning waits for a second loop so that every archive has succeeded before rows are deleted.
    // The catalog's archive therefore still contains those rows, and a failed archive of any
    // database leaves the catalog unpruned. Pruning also runs when the user declined the archive.
    for (const auto& r : registered_)
        if (r.database == Databases::app && r.migrates)
            pruneRowsOfDeletedSources(*r.connection);
}

// Shared path of all databases except the app one. Without settings the file is still opened,
// checked and registered, but its version is not read, nothing is noted, and the result is a null
// migrator, which migrateDatabases() skips.
std::shared_ptr<GRDBMigrator>
PersistenceModule::registerDatabase(Databases database, const std::string& baseName,
                                    std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> settings,
                                    const std::vector<std::string>& names, const std::string& versionLabel,
                                    bool shouldBackup, std::optional<std::int64_t> cacheSizeKB) {
    auto connection = open(database, baseName, false, cacheSizeKB);
    std::shared_ptr<GRDBMigrator> migrator;
    if (settings) {
        migrator = std::make_shared<GRDBMigrator>(connection, settings);
        std::uint64_t databaseVersion = 0;
        try {
            databaseVersion = settings->databaseVersion(*connection);
        } catch (const std::exception& e) {
            connection->close();
            throw Errors(Errors::Code::damagedDatabase, database,
                         std::string("its version could not be read: ") + e.what());
        }
        auto appVersion = settings->appVersion();
        // An empty label turns this log line off; the message database uses that.
        if (!versionLabel.empty())
            log(Platform::LogLevel::info,
                versionLabel + std::to_string(databaseVersion) + " target: " + std::to_string(appVersion));
        try {
            rejectDatabaseInAFutureVersion(baseName, databaseVersion, appVersion);
        } catch (const Errors& e) {
            connection->close();
            // The error is rebuilt because rejectDatabaseInAFutureVersion() knows just the base
            // name; this one also carries the database, so handlers can tell which was refused.
            throw Errors(e.code(), database,
                         baseName + " is in version " + std::to_string(databaseVersion) +
                             ", this build stops at " + std::to_string(appVersion));
        }
        // shouldBackup counts only when a migration is pending: a new or current database is noted
        // without an archive whatever the caller passed.
        const bool migrates = databaseVersion != 0 && databaseVersion < appVersion;
        note(database, connection, databaseVersion, migrates, migrates && shouldBackup);
    }
    if (database == Databases::message) {
        // Maintenance runs before the connection is registered, so if it throws, the connection is
        // closed and cannot be resolved by name.
        try {
            openTimeMaintenance(connection);
            integrityCheck_ = scheduleIntegrityCheck(connection);
        } catch (...) {
            connection->close();
            throw;
        }
    }
    // Registration comes last, so the container never hands out a connection that failed one of
    // the steps above.
    registerConnection(connection, names);
    return migrator;
}

std::shared_ptr<GRDBMigrator> PersistenceModule::registerGRDBSignatureDatabase(bool shouldBackup) {
    return registerDatabase(Databases::signature, fileName(Databases::signature),
                            DatabasesSettings::signature(), {ConnectionName::signature},
                            "[BaseVersions] Database Signature: ", shouldBackup);
}

// Both names resolve to one connection. The settings come from setAestheticSettings(), which has
// to be called first; otherwise no migrator is returned.
std::shared_ptr<GRDBMigrator> PersistenceModule::registerGRDBAestheticDatabase(bool shouldBackup) {
    return registerDatabase(Databases::aesthetic, fileName(Databases::aesthetic), aestheticSettings_,
                            {ConnectionName::aesthetic, ConnectionName::panorama},
                            "[BaseVersions] Database Aesthetic: ", shouldBackup);
}

std::shared_ptr<GRDBMigrator> PersistenceModule::registerGRDBUserDatabase(bool shouldBackup) {
    return registerDatabase(Databases::user, fileName(Databases::user), DatabasesSettings::userData(),
                            {ConnectionName::userData}, "[BaseVersions] Database UserData: ", shouldBackup);
}

// As with the aesthetic database, setFacesSettings() has to come before this call for a migrator
// to be returned.
std::shared_ptr<GRDBMigrator> PersistenceModule::registerGRDBFacesDatabase(bool shouldBackup) {
    return registerDatabase(Databases::faces, fileName(Databases::faces), facesSettings_,
                            {ConnectionName::faces}, "[BaseVersions] Database Faces: ", shouldBackup);
}

// The only database here given its own cache size: 262144 KB, which is 256 MiB.
std::shared_ptr<GRDBMigrator> PersistenceModule::registerGRDBMessageDatabase(bool shouldBackup) {
    return registerDatabase(Databases::message, fileName(Databases::message), messageSettings_,
                            {ConnectionName::message}, "", shouldBackup, 262144);
}

// Pruning is a best effort: a failure is logged and not passed on, so the migration can still go
// ahead.
void PersistenceModule::pruneRowsOfDeletedSources(GRDBConnection& connection) {
    try {
        int files = 0, snapshots = 0, volumes = 0;
        connection.dbPool().write([&](Database& db) {
            // The IS NOT NULL filter is essential. In SQL, 'C' NOT IN ('A', NULL) gives NULL and
            // not true, so one source without an internalUuid would otherwise keep every orphaned
            // snapshot.
            const std::string s = "SELECT uuid FROM finderCatalogIntegrity\nWHERE uuid NOT IN (SELECT "
                                  "internalUuid FROM source WHERE internalUuid IS NOT NULL)";
            if (db.tableExists("finderCatalogIntegrity")) {
                if (db.tableExists("finderFile")) {
                    // Files go before their snapshots, because the subquery finds them through
                    // finderCatalogIntegrity. With the order reversed it would match nothing and
                    // the files would stay.
                    db.execute("DELETE FROM finderFile WHERE catalogIntegrityUuid IN (" + s + ")");
                    // The count is read straight after its DELETE, before the next statement
                    // replaces it.
                    files = db.changesCount();
                }
                db.execute("DELETE FROM finderCatalogIntegrity WHERE uuid IN (" + s + ")");
                snapshots = db.changesCount();
            }
            // Each table is tested first, so a database whose schema lacks one is still pruned as
            // far as it goes.
            if (db.tableExists("sourceVolume")) {
                db.execute("DELETE FROM sourceVolume WHERE sourceId NOT IN (SELECT id FROM source)");
                volumes = db.changesCount();
            }
        });
        if (files + snapshots + volumes >= 1)
            log(Platform::LogLevel::warning,
                "[BaseVersions] Pruned before migrating, rows of deleted sources: " +
                    std::to_string(snapshots) + " Finder snapshots (" + std::to_string(files) + " files), " +
                    std::to_string(volumes) + " volumes");
    } catch (const std::exception& e) {
        log(Platform::LogLevel::error,
            std::string("[BaseVersions] Could not prune the rows of deleted sources before migrating: ") +
                e.what());
    }
}

void PersistenceModule::migrateDatabases(std::vector<MigrationEntry> entries, std::function<void()> onSuccess,
                                         std::function<void(Databases, std::exception_ptr)> onError) {
    Platform::DispatchGroup group;
    auto& queue = CorePersistence::migratorQueue();
    for (const auto& entry : entries) {
        // Databases registered without settings have a null migrator and are passed over, so
        // callers can list them without checking.
        if (!entry.migrator)
            continue;
        // Posted while the work is being submitted, so the message does not mark the moment this
        // migration starts on the queue.
        Platform::NotificationCenter::defaultCenter().post("maintenanceMessageMainTask", nullptr,
                                                           {{"message", std::any(entry.label)}});
        // Copied out of the entry because the work can run after this function has returned and
        // its entries are destroyed.
        auto database = entry.database;
        auto migrator = entry.migrator;
        auto item =
            migrator->scheduleStructureAndDataMigrations(group, [onError, database](std::exception_ptr e) {
                if (onError)
                    onError(database, e);
            });
        // The item borrows the migrator: keep it alive until the item has run.
        queue.async([item, migrator] { item.perform(); });
    }
    // Attached after the loop, so every scheduled item is already tied to the group when the
    // notification is set up.
    group.notify(queue, [onSuccess] {
        if (onSuccess)
            onSuccess();
    });
}

void PersistenceModule::registerDependencies() {
    Module::registerDependencies();
    registerRepositories(*this);
}

} // namespace Persistence
