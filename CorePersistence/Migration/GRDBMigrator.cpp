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

void GRDBMigrator::scheduleDataMigrations() {
    if (structureFailed_) {
        logger()->logMessage(Platform::LogLevel::error,
                             "Data migrations skipped: the structure migrations did not complete");
        return;
    }
    try {
        auto pending = connection_->dbPool().read([](Database& db) {
            std::set<std::string> names;
            if (db.tableExists(pendingDataTable))
                for (auto& n :
                     db.fetchValues<std::string>(std::string("SELECT identifier FROM ") + pendingDataTable))
                    names.insert(n);
            return names;
        });
        for (const auto& migration : settings_->migrations()) {
            auto* data = dynamic_cast<HasDataMigration*>(migration.get());
            auto name = migration->name();
            if (!data || !name || !pending.count(*name))
                continue;
            connection_->dbPool().write([&](Database& db) {
                data->updateData(db);
                db.execute(std::string("DELETE FROM ") + pendingDataTable + " WHERE identifier = ?",
                           arguments(*name));
            });
        }
    } catch (...) {
        logger()->logMessage(Platform::LogLevel::error, describe(std::current_exception()));
    }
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
        scheduleDataMigrations();
    };
}

Platform::DispatchQueue& migratorQueue() {
    static Platform::DispatchQueue queue("GRDBMigrator");
    return queue;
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
