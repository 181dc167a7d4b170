/*
 * Opens a data folder, runs one piece of work on it and closes it again, with withDataFolder
 * driving the whole path. The order is fixed: the databases are opened without migrating,
 * archived, migrated, and only then handed to the work as a DataFolder. A lock on the root folder
 * covers the start-up but not the work. A step that fails throws, and withDataFolder turns that
 * into one line on the error stream and status 1. The databases that openAll handed back are
 * closed whether the work succeeds or not.
 */
#include "App/FrontEnd.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <iomanip>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Database/Database.h"
#include "MessageQueue/Records/Message.h"
#include "Persistence/ConnectionName.h"
#include "Persistence/DatabaseBackup/DatabaseBackupService.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/QuilloPersistenceModule.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Utils/QuilloVariables.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/FileLock.h"
#include "Platform/Log/Log.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Localization/SharedEnglishStrings.h"
#include "Shared/Localization/SharedStrings.h"
#include "Shared/Modules/SharedModule.h"
#include "Shared/Utils/LoggerSetup.h"

namespace App {

namespace fs = std::filesystem;
using Persistence::PersistenceModule;
using Databases = PersistenceModule::Databases;

namespace {

using Failure = FrontEndFailure;

// Console logging at the level the user chose ("QuilloLogLevel"), else the fallback.
Platform::LogLevel setUpLogging(Platform::LogLevel fallback) {
    auto defaults = Platform::UserDefaults::standard();
    const auto& key = Shared::InstancePrefKeys::QuilloLogLevel;
    // The default is registered before the key is read, so a user who chose nothing gets the key's
    // own default. The fallback applies only when the resulting name is not a known level.
    defaults.registerDefaults(Platform::JSON{{key.name, key.defaultValue}});
    auto name = key.get(defaults);
    Platform::LogConfiguration configuration;
    configuration.defaultLevel = Shared::Logger::logLevel(name).value_or(fallback);
    Platform::Log::configure(configuration);
    auto logger = Platform::Log::logger("Quillo");
    // It may exist from before the configuration.
    logger->setLevel(configuration.defaultLevel);
    CorePersistence::setLogger(logger);
    Shared::SharedModule::setLogger(logger);
    // Returned because building the persistence module resets the shared logger, and
    // withDataFolder then has to set this level again.
    return configuration.defaultLevel;
}

// A root folder made here is private to the user, whatever the umask.
void checkRoot(const fs::path& root) {
    std::error_code ec;
    // exists follows links, so a link to nowhere looks like a missing folder. It is told apart
    // first, which gives a message naming the target instead of an attempt to create the folder.
    if (fs::is_symlink(root, ec) && !fs::exists(root, ec))
        throw Failure("the root folder " + root.string() + " is a symbolic link to " +
                      fs::read_symlink(root, ec).string() + ", which does not exist");
    // Only a folder created here has its permissions set; one that was there before keeps what its
    // owner chose.
    if (!fs::exists(root, ec)) {
        fs::create_directories(root, ec);
        if (ec)
            throw Failure("cannot create the root folder " + root.string() + ": " + ec.message());
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec)
            throw Failure("cannot make the root folder " + root.string() + " private: " + ec.message());
    }
    if (!fs::is_directory(root, ec))
        throw Failure("the root folder " + root.string() + " is not a folder");
    // Both rights are needed: on a directory, write permission allows entries to be created only
    // together with search permission.
    if (::access(root.c_str(), W_OK | X_OK) != 0)
        throw Failure("the root folder " + root.string() + " is not writable");
}

// What the later steps need to know of one open database. The migrator may be null, for a database
// without a schema so far. The connection name is a borrowed pointer to a constant and is the key
// for resolving the connection again.
struct Opened {
    Databases database;
    std::string label;
    std::shared_ptr<CorePersistence::GRDBMigrator> migrator;
    const char* connectionName;
};

std::string describe(const std::exception& e) {
    std::string text = e.what();
    // Errors are reported one per line, so line breaks inside the text become spaces.
    for (auto& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Opens and registers the six databases in the shell's order; nothing migrates yet.
std::vector<Opened> openAll(PersistenceModule& module) {
    std::vector<Opened> opened;
    // Runs one registration and records it only if it returned, adding the file name to an error.
    // The module's own error type is caught before std::exception, its base, because a database
    // from a future version gets a different message.
    auto step = [&](Databases database, const char* label, const char* connectionName, auto&& registerIt) {
        try {
            opened.push_back({database, label, registerIt(), connectionName});
        } catch (const PersistenceModule::Errors& e) {
            if (e.code() == PersistenceModule::Errors::Code::baseIsInAFutureVersion)
                throw Failure(describe(e) + "; nothing was changed, use a newer build");
            throw Failure("cannot open " + PersistenceModule::fileName(database) + ".sqlite: " + describe(e));
        } catch (const std::exception& e) {
            throw Failure("cannot open " + PersistenceModule::fileName(database) + ".sqlite: " + describe(e));
        }
    };
    // Every database that is about to migrate is archived on its own account,
    // unless the user chose to migrate the catalog without archives.
    bool archived = false;
    // Has to be the first step: archivesDeclined is read after this registration, and the five
    // lambdas below pass the resulting flag on. They hold it by reference and run later, so they
    // see the value set here.
    step(Databases::app, "Application", Persistence::ConnectionName::app, [&] {
        auto migrator = module.registerGRDBAppDatabase().first;
        archived = !module.archivesDeclined();
        return migrator;
    });
    step(Databases::signature, "Signature", Persistence::ConnectionName::signature,
         [&] { return module.registerGRDBSignatureDatabase(archived); });
    step(Databases::aesthetic, "Aesthetic", Persistence::ConnectionName::aesthetic,
         [&] { return module.registerGRDBAestheticDatabase(archived); });
    step(Databases::user, "User", Persistence::ConnectionName::userData,
         [&] { return module.registerGRDBUserDatabase(archived); });
    step(Databases::faces, "Faces", Persistence::ConnectionName::faces,
         [&] { return module.registerGRDBFacesDatabase(archived); });
    step(Databases::message, "Message", Persistence::ConnectionName::message,
         [&] { return module.registerGRDBMessageDatabase(archived); });
    return opened;
}

void migrateAll(const std::vector<Opened>& opened) {
    std::vector<PersistenceModule::MigrationEntry> entries;
    for (const auto& o : opened)
        entries.push_back({o.database, o.migrator, o.label});
    // Turns the callback interface into a blocking call. The callbacks may run on another thread,
    // so the flag and the failure text are touched only under this mutex.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string failures; // every one, on one line
    PersistenceModule::migrateDatabases(
        std::move(entries),
        [&] {
            // The flag is set under the lock, so the waiting thread cannot test it, miss the
            // change and then sleep through the notification.
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
        },
        [&](Databases database, std::exception_ptr error) {
            // An exception_ptr can be read only by rethrowing it. A null one throws nothing and
            // keeps this text.
            std::string text = "unknown error";
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = describe(e);
            } catch (...) {
                // Not a std::exception: reported as "unknown error".
            }
            std::lock_guard lock(mutex);
            // Failures are collected rather than ending the wait, so the others are still heard.
            // Two of them read "the migration of A failed: x; the migration of B failed: y".
            failures += (failures.empty() ? "" : "; ") + std::string("the migration of ") +
                        PersistenceModule::fileName(database) + " failed: " + text;
        });
    // wait_for releases the lock while it sleeps, which lets the callbacks in. Its predicate
    // covers both a completion that came before the wait and a wake-up without cause.
    std::unique_lock lock(mutex);
    // A large catalog may take long to migrate; an hour means something is stuck.
    if (!finished.wait_for(lock, std::chrono::hours(1), [&] { return done; }))
        throw Failure("the migrations did not finish within an hour");
    if (!failures.empty())
        throw Failure(failures);
}

void closeAll(const std::shared_ptr<Platform::Container>& container, const std::vector<Opened>& opened) {
    // A connection that is not registered is skipped, and an empty list does nothing, so this can
    // follow a start that failed early.
    for (const auto& o : opened)
        if (auto c = container->resolveOptional<CorePersistence::GRDBConnection>(o.connectionName))
            c->close();
}

// One start-up at a time per root folder: a second process waits here, then
// finds every database migrated.
Platform::FileLock lockRoot(const fs::path& root, std::ostream& err) {
    auto file = root / "Quillo.lock";
    try {
        // Tried without waiting first, only to be able to say why nothing happens during the
        // blocking acquire that follows.
        if (auto lock = Platform::FileLock::tryAcquire(file))
            return std::move(*lock);
        err << "quillo: another Quillo is starting on " << root.string() << "; waiting for it\n";
        return Platform::FileLock::acquire(file);
    } catch (const std::exception& e) {
        throw Failure(describe(e));
    }
}

void archiveBeforeMigrations(PersistenceModule& module) {
    try {
        module.archiveBeforeMigrations();
    } catch (const PersistenceModule::Errors& e) {
        // The added words hold only because this runs before migrateAll. Other exceptions pass
        // through to withDataFolder without them.
        throw Failure(describe(e) + "; nothing was migrated");
    }
}

void checkMessageIntegrity(const PersistenceModule& module) {
    // An empty result means there is no check to wait for, and counts as no objection.
    auto integrity = module.integrityCheck();
    if (!integrity)
        return;
    // Waits with a limit before get, which would otherwise block for as long as the check takes.
    if (integrity->wait_for(std::chrono::minutes(5)) != std::future_status::ready)
        throw Failure("the message queue's integrity check did not finish within 5 minutes");
    auto result = integrity->get();
    if (result.status == Persistence::IntegrityCheckResult::Status::corrupted)
        throw Failure("the message queue failed its integrity check: " +
                      (result.rows.empty() ? std::string("no result") : result.rows.front()));
    if (result.status == Persistence::IntegrityCheckResult::Status::failedToRun)
        throw Failure("the message queue's integrity check could not run: " + result.error);
}

// A snapshot of the sources in System.plist, for inspection only: a failure
// is reported and the start goes on.
void recordSources(Platform::Container& container, std::ostream& err) {
    try {
        auto catalog = container.resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::app);
        auto sources = catalog->dbPool().read(
            [](CorePersistence::Database& db) { return CorePersistence::fetchAll<Persistence::Source>(db); });
        auto variables = container.resolve<Persistence::QuilloVariables>();
        variables->setSources(sources);
        variables->save();
    } catch (const std::exception& e) {
        err << "quillo: could not record the sources in System.plist: " << e.what() << "\n";
    }
}

} // namespace

void loadStringTables() {
    Shared::StringTables::load(Shared::SharedStrings::moduleName, Shared::sharedEnglishStrings());
}

void reportMessages(const CorePersistence::GRDBConnection& connection, std::ostream& out) {
    std::map<MessageQueue::MessageStatus, std::int64_t> counts;
    // GROUP BY gives no row for a status without messages, so each one starts at 0 and is printed
    // even when nothing has it.
    for (auto status : MessageQueue::allMessageStatuses())
        counts[status] = 0;
    std::int64_t unknown = 0;
    connection.dbPool().read([&](CorePersistence::Database& db) {
        for (const auto& row : db.fetchAll("SELECT status, COUNT(*) FROM message GROUP BY status")) {
            // The stored number may match no known status. Such rows are summed apart, so the
            // figures still add up to the whole table: 3 known and 2 unrecognised end with
            // "unknown status 2".
            auto status = MessageQueue::messageStatusFromRawValue(row.get<std::int64_t>(0));
            if (status)
                counts[*status] += row.get<std::int64_t>(1);
            else
                unknown += row.get<std::int64_t>(1);
        }
    });
    out << "Message queue (" << connection.databaseFileName() << ".sqlite):";
    const char* separator = " ";
    for (const auto& [status, count] : counts) {
        out << separator << MessageQueue::toString(status) << " " << count;
        separator = ", ";
    }
    if (unknown)
        out << ", unknown status " << unknown;
    out << "\n";
}

int withDataFolder(const std::shared_ptr<Platform::Container>& container, const fs::path& root, std::ostream& err,
                   const std::function<int(const DataFolder&)>& work, bool quietLog) {
    // Declared outside the try block so that closeAll can still reach the list after an exception.
    std::vector<Opened> opened;
    int status = 0;
    try {
        const auto logLevel = setUpLogging(quietLog ? Platform::LogLevel::warning : Platform::LogLevel::info);
        checkRoot(root);
        // Taken before the launch check and the opening of the databases, so two processes cannot
        // migrate the same files at once. The root must have been checked by then, since the lock
        // file lies inside it.
        auto lock = lockRoot(root, err);
        Persistence::performLaunchCheck(root);
        auto module = std::make_shared<PersistenceModule>(
            container, Platform::ObjectScope::container(),
            std::make_shared<Persistence::PersistenceModuleAppConfig>(root));
        // A module's construction sets the shared logger to info; the chosen level holds.
        Shared::SharedModule::logger()->setLevel(logLevel);
        // Comes before the backup service is resolved from the container on the next line.
        module->registerConfigAndBackupService();
        auto backups = container->resolve<Persistence::DatabaseBackupService>();
        backups->removeLeftovers();
        backups->makeBackupsPrivate();
        opened = openAll(*module);
        // Between opening and migrating: openAll has registered the databases but left them
        // unmigrated, so the archives hold them as they were.
        archiveBeforeMigrations(*module);
        module->registerDependencies();
        migrateAll(opened);
        // Migrations may leave background work behind. It is finished before the sources are read
        // and before another process may start on this folder.
        Persistence::backgroundTasks().waitAll();
        recordSources(*container, err);
        // Released before the work runs, so a long command such as watching does not keep another
        // process from starting up.
        lock.unlock();

        DataFolder folder{container, root, module, {}};
        for (const auto& o : opened)
            folder.databases.push_back({o.database, o.label, o.migrator, o.connectionName});
        status = work(folder);
    } catch (const Failure& e) {
        err << "quillo: " << e.what() << "\n";
        status = 1;
    } catch (const std::exception& e) {
        // Exceptions thrown by the work itself also end up here or in the handler above, so a
        // command that throws gives status 1 like a failed start.
        err << "quillo: " << describe(e) << "\n";
        status = 1;
    }
    // Placed after the handlers so that it runs on both paths. The log is flushed last, to include
    // what closing the databases may write.
    closeAll(container, opened);
    Platform::Log::flush();
    return status;
}

int runHeadless(const std::shared_ptr<Platform::Container>& container, const fs::path& root,
                std::ostream& out, std::ostream& err) {
    return withDataFolder(container, root, err, [&](const DataFolder& folder) {
        out << "quillo " << QUILLO_VERSION << ": headless front end; no window yet.\n";
        out << "Root folder: " << root.string() << "\n";
        for (const auto& o : folder.databases) {
            auto connection = container->resolve<CorePersistence::GRDBConnection>(o.connectionName);
            out << "  " << std::left << std::setw(10) << PersistenceModule::rawValue(o.database)
                << std::setw(24) << connection->databaseFileName() + ".sqlite";
            // The version is read from the open database through the migrator's settings, so it is
            // what the file holds after migrating. A database without a migrator has no version to
            // show.
            if (o.migrator)
                out << "schema version " << o.migrator->settings()->databaseVersion(*connection) << "\n";
            else
                out << "no schema yet (its module is not built)\n";
        }
        reportMessages(
            *container->resolve<CorePersistence::GRDBConnection>(Persistence::ConnectionName::message), out);
        // Comes after the counts, so the report has been written by the time a failed check
        // throws.
        checkMessageIntegrity(*folder.persistence);
        // Buffered output may fail only when it is really written, for example on a full disk, so
        // the stream is flushed before it is tested. The exception becomes status 1 in
        // withDataFolder.
        out.flush();
        if (!out)
            throw Failure("could not write the report to standard output");
        return 0;
    });
}

} // namespace App
