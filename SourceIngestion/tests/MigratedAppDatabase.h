/*
 * Opens a database, brings it to the current schema and offers thin access to its pool. It adds no
 * rows, so each test starts from what the migrations leave and inserts what it needs.
 */
#pragma once

// A migrated application database in a temporary folder, for repository tests.

#include <memory>
#include <utility>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "tests/support/TempDir.h"

namespace SourceIngestionTests {

class MigratedAppDatabase {
public:
    MigratedAppDatabase()
        : connection(CorePersistence::GRDBConnectionFactory(
                         {dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                         .open()) {
        CorePersistence::GRDBMigrator(connection, Persistence::DatabasesSettings::makeApp()).migrate();
    }
    // Returns the closure's own result, so a value such as a new row id can be passed out.
    template <typename F> auto write(F&& f) { return connection->dbPool().write(std::forward<F>(f)); }
    template <typename F> auto read(F&& f) { return connection->dbPool().read(std::forward<F>(f)); }
    // Shortcut for one statement without a result. The arguments fill its placeholders and may be
    // left out.
    void execute(const std::string& sql, const CorePersistence::StatementArguments& args = {}) {
        write([&](CorePersistence::Database& db) { db.execute(sql, args); });
    }

    // Has to stay above the connection: the constructor needs the path to open it, and the reverse
    // order of destruction keeps the folder until the connection member is gone.
    QuilloTest::TempDir dir;
    std::shared_ptr<CorePersistence::GRDBConnection> connection;
};

} // namespace SourceIngestionTests
