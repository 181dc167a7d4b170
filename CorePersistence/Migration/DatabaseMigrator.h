#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CorePersistence/Database/DatabaseWriter.h"

namespace CorePersistence {

// Applies registered migrations in registration order, each at most once per
// database. Applied identifiers are kept in the table "quillo_migrations"
// (identifier TEXT PRIMARY KEY). Each migration runs in its own BEGIN
// IMMEDIATE transaction together with the insertion of its identifier, so it
// is applied whole or not at all.
//
// With deferred foreign-key checks the migrator issues
// "PRAGMA foreign_keys = OFF" before the transaction (so a table can be
// dropped and rebuilt without cascading deletes into the tables that refer to
// it), runs "PRAGMA foreign_key_check" before the commit (a violation rolls
// the migration back with a DatabaseError), and restores the connection's
// setting afterwards.
class DatabaseMigrator {
public:
    enum class ForeignKeyChecks { deferred, immediate };
    static constexpr const char* tableName = "quillo_migrations";

    void registerMigration(std::string identifier, ForeignKeyChecks checks,
                           std::function<void(Database&)> migrate);
    void registerMigration(std::string identifier, std::function<void(Database&)> migrate) {
        registerMigration(std::move(identifier), ForeignKeyChecks::deferred, std::move(migrate));
    }

    // Applies every registered migration not applied yet; the first failure
    // stops the run and propagates (earlier migrations of the run stay applied).
    void migrate(DatabaseWriter& writer);
    void migrate(Database& db);

    // Identifiers recorded in the database (empty when it has none).
    static std::vector<std::string> appliedIdentifiers(Database& db);
    std::vector<std::string> registeredIdentifiers() const;
    // Registered identifiers not applied yet, in registration order.
    std::vector<std::string> pendingIdentifiers(Database& db) const;

private:
    struct Migration {
        std::string identifier;
        ForeignKeyChecks checks;
        std::function<void(Database&)> body;
    };
    std::vector<Migration> migrations_;
};

} // namespace CorePersistence
