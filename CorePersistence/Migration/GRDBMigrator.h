#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "CorePersistence/Migration/GRDBVersionMigration.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchWorkItem.h"
#include "Platform/Foundation/QuilloError.h"

namespace CorePersistence {

// Migrates one database: structure migrations by identifier in list order
// (each in its own transaction with its identifier, foreign keys off around
// it and checked before commit), then the version is recorded, then the data
// parts. Data parts of migrations newer than the version recorded before the
// run are queued in the table "quillo_pending_data_migrations" in the same
// transaction that records the version; each is removed from it in the
// transaction of its own data part, so a data part that fails runs again at
// the next start.

// A data part that failed this start; it stays queued for the next one.
class DataMigrationError : public Platform::QuilloError {
public:
    DataMigrationError(std::string identifier, const std::string& reason)
        : QuilloError("data step " + identifier + " failed: " + reason), identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

// The one serial queue "GRDBMigrator" on which every database migrates.
Platform::DispatchQueue& migratorQueue();

class GRDBMigrator {
public:
    static constexpr const char* pendingDataTable = "quillo_pending_data_migrations";

    GRDBMigrator(std::shared_ptr<GRDBConnection> connection,
                 std::shared_ptr<const GRDBDatabaseSettings> settings)
        : connection_(std::move(connection)), settings_(std::move(settings)) {}

    const std::shared_ptr<GRDBConnection>& connection() const { return connection_; }
    void setConnection(std::shared_ptr<GRDBConnection> c) { connection_ = std::move(c); }
    const std::shared_ptr<const GRDBDatabaseSettings>& settings() const { return settings_; }
    void setSettings(std::shared_ptr<const GRDBDatabaseSettings> s) { settings_ = std::move(s); }
    // The shared serial queue on which the migrator's work items are submitted.
    Platform::DispatchQueue& dataUpdaterQueue() const { return migratorQueue(); }
    // The version recorded before the last migrate(); 0 until then.
    std::uint64_t databaseVersion() const { return databaseVersion_; }

    // Structure migrations and version bookkeeping; throws the first failure
    // (the failed migration is rolled back; the version is not recorded).
    void migrate();
    // Runs the queued data parts in list order on the calling thread, each in
    // its own transaction. A failed part is logged, stays queued and is
    // returned; the parts after it still run unless they depend on a part
    // still queued. Does nothing after a failed migrate(). Never throws.
    std::vector<DataMigrationError> scheduleDataMigrations();
    // A work item: migrate(), then, only when it succeeded, the data parts.
    // A structure failure is logged at severe level and handed to onError;
    // so is each failed data part, as a DataMigrationError.
    std::function<void()> scheduleStructureAndDataMigrations(std::function<void(std::exception_ptr)> onError);

    // Work items for the shared queue: they enter `group` now and leave it
    // when they have run.
    Platform::DispatchWorkItem scheduleDataMigrations(const Platform::DispatchGroup& group);
    Platform::DispatchWorkItem
    scheduleStructureAndDataMigrations(const Platform::DispatchGroup& group,
                                       std::function<void(std::exception_ptr)> onError);

    // Drops everything in the database; failures are printed.
    void erase();

private:
    std::shared_ptr<GRDBConnection> connection_;
    std::shared_ptr<const GRDBDatabaseSettings> settings_;
    std::uint64_t databaseVersion_ = 0;
    bool structureFailed_ = false;
};

} // namespace CorePersistence
