#include "CorePersistence/Migration/GRDBMigrator.h"

#include <iostream>
#include <set>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"

namespace CorePersistence {

namespace {
std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}
// A part without declared dependencies waits behind every earlier part still queued.
bool waitsForAnother(const HasDataMigration& data, const std::set<std::string>& queued,
                     const std::set<std::string>& earlierStillQueued) {
    auto dependencies = data.dataDependencies();
    if (!dependencies)
        return !earlierStillQueued.empty();
    for (const auto& dependency : *dependencies)
        if (queued.count(dependency))
            return true;
    return false;
}
} // namespace

void GRDBMigrator::migrate() {
    structureFailed_ = true;
    DatabaseMigrator registry;
    databaseVersion_ = settings_->databaseVersion(*connection_);
    for (const auto& migration : settings_->migrations()) {
        auto name = migration->name();
        if (!name) {
            logger()->logMessage(Platform::LogLevel::error, "Could not parse migration name: nil");
            continue;
        }
        registry.registerMigration(*name, DatabaseMigrator::ForeignKeyChecks::deferred,
                                   [migration](Database& db) { migration->migrate(db); });
    }
    registry.migrate(connection_->dbPool());

    const std::uint64_t before = databaseVersion_;
    connection_->dbPool().write([&](Database& db) {
        db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + pendingDataTable +
                   " (identifier TEXT NOT NULL PRIMARY KEY)");
        for (const auto& migration : settings_->migrations()) {
            if (!dynamic_cast<HasDataMigration*>(migration.get()) || migration->version() <= before)
                continue;
            if (auto name = migration->name())
                db.execute(std::string("INSERT OR IGNORE INTO ") + pendingDataTable +
                               " (identifier) VALUES (?)",
                           arguments(*name));
        }
        if (before < settings_->appVersion())
            settings_->setDatabaseVersion(settings_->appVersion(), db);
    });
    structureFailed_ = false;
}

std::vector<DataMigrationError> GRDBMigrator::scheduleDataMigrations() {
    if (structureFailed_) {
        logger()->logMessage(Platform::LogLevel::error,
                             "Data migrations skipped: the structure migrations did not complete");
        return {};
    }
    std::vector<DataMigrationError> failures;
    std::set<std::string> queued;
    std::set<std::string> earlierStillQueued; // data parts before this one that have not run
    try {
        queued = connection_->dbPool().read([](Database& db) {
            std::set<std::string> names;
            if (db.tableExists(pendingDataTable))
                for (auto& n :
                     db.fetchValues<std::string>(std::string("SELECT identifier FROM ") + pendingDataTable))
                    names.insert(n);
            return names;
        });
    } catch (...) {
        auto reason = describe(std::current_exception());
        logger()->logMessage(Platform::LogLevel::error, reason);
        failures.emplace_back(pendingDataTable, reason);
        return failures;
    }
    for (const auto& migration : settings_->migrations()) {
        auto* data = dynamic_cast<HasDataMigration*>(migration.get());
        auto name = migration->name();
        if (!data || !name || !queued.count(*name))
            continue;
        if (waitsForAnother(*data, queued, earlierStillQueued)) {
            logger()->logMessage(Platform::LogLevel::error,
                                 "Data migration " + *name + " waits for a data migration it depends on");
        } else {
            try {
                connection_->dbPool().write([&](Database& db) {
                    // Read inside the write: another start may have run it meanwhile.
                    if (!db.fetchOne(std::string("SELECT 1 FROM ") + pendingDataTable +
                                         " WHERE identifier = ?",
                                     arguments(*name)))
                        return;
                    data->updateData(db);
                    db.execute(std::string("DELETE FROM ") + pendingDataTable + " WHERE identifier = ?",
                               arguments(*name));
                });
                queued.erase(*name);
            } catch (...) {
                auto reason = describe(std::current_exception());
                logger()->logMessage(Platform::LogLevel::error,
                                     "Data migration " + *name + " failed: " + reason);
                failures.emplace_back(*name, reason);
            }
        }
        if (queued.count(*name))
            earlierStillQueued.insert(*name);
    }
    return failures;
}

std::function<void()>
GRDBMigrator::scheduleStructureAndDataMigrations(std::function<void(std::exception_ptr)> onError) {
    return [this, onError = std::move(onError)] {
        try {
            migrate();
        } catch (...) {
            auto error = std::current_exception();
            logger()->logMessage(Platform::LogLevel::severe, "Migration error: " + describe(error));
            if (onError)
                onError(error);
            return;
        }
        for (auto& failure : scheduleDataMigrations())
            if (onError)
                onError(std::make_exception_ptr(failure));
    };
}

Platform::DispatchQueue& migratorQueue() {
    // Never destroyed: a worker may still hand work to it while the process
    // exits; the dispatch runtime joins its threads at shutdown.
    static auto* queue = new Platform::DispatchQueue("GRDBMigrator");
    return *queue;
}

Platform::DispatchWorkItem GRDBMigrator::scheduleDataMigrations(const Platform::DispatchGroup& group) {
    group.enter();
    return Platform::DispatchWorkItem([this, group] {
        scheduleDataMigrations();
        group.leave();
    });
}

Platform::DispatchWorkItem
GRDBMigrator::scheduleStructureAndDataMigrations(const Platform::DispatchGroup& group,
                                                 std::function<void(std::exception_ptr)> onError) {
    group.enter();
    auto work = scheduleStructureAndDataMigrations(std::move(onError));
    return Platform::DispatchWorkItem([work, group] {
        work();
        group.leave();
    });
}

void GRDBMigrator::erase() {
    try {
        connection_->dbPool().barrierWriteWithoutTransaction([](Database& db) { db.erase(); });
    } catch (const std::exception& e) {
        std::cout << "error erasing db: " << e.what() << std::endl;
    }
}

} // namespace CorePersistence
