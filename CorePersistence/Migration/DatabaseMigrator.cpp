#include "CorePersistence/Migration/DatabaseMigrator.h"

#include <set>

#include <sqlite3.h>

namespace CorePersistence {

void DatabaseMigrator::registerMigration(std::string identifier, ForeignKeyChecks checks,
                                         std::function<void(Database&)> migrate) {
    for (const auto& m : migrations_)
        if (m.identifier == identifier)
            throw Platform::QuilloError("Migration already registered: " + identifier);
    migrations_.push_back({std::move(identifier), checks, std::move(migrate)});
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(Database& db) {
    if (!db.tableExists(tableName))
        return {};
    return db.fetchValues<std::string>(std::string("SELECT identifier FROM ") + tableName);
}

std::vector<std::string> DatabaseMigrator::registeredIdentifiers() const {
    std::vector<std::string> ids;
    for (const auto& m : migrations_)
        ids.push_back(m.identifier);
    return ids;
}

std::vector<std::string> DatabaseMigrator::pendingIdentifiers(Database& db) const {
    auto applied = appliedIdentifiers(db);
    std::set<std::string> done(applied.begin(), applied.end());
    std::vector<std::string> pending;
    for (const auto& m : migrations_)
        if (!done.count(m.identifier))
            pending.push_back(m.identifier);
    return pending;
}

void DatabaseMigrator::migrate(DatabaseWriter& writer) {
    writer.barrierWriteWithoutTransaction([&](Database& db) { migrate(db); });
}

void DatabaseMigrator::migrate(Database& db) {
    if (db.isInsideTransaction())
        throw DatabaseError(SQLITE_MISUSE, "Migrations cannot run inside a transaction");
    db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + tableName +
               " (identifier TEXT NOT NULL PRIMARY KEY)");
    const std::string record = std::string("INSERT INTO ") + tableName + " (identifier) VALUES (?)";
    const std::string lookUp = std::string("SELECT 1 FROM ") + tableName + " WHERE identifier = ?";
    // Whether a migration is applied is read inside its own write
    // transaction, so a second process on the file never applies it twice.
    auto apply = [&](const Migration& m, bool checkForeignKeys) {
        db.inTransaction(TransactionKind::immediate, [&] {
            if (db.fetchOne(lookUp, arguments(m.identifier)))
                return;
            m.body(db);
            if (checkForeignKeys) {
                auto violation = db.fetchOne("PRAGMA foreign_key_check");
                if (violation) {
                    throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                        "FOREIGN KEY constraint violation in migration " + m.identifier +
                                            ": " + violation->description());
                }
            }
            db.execute(record, arguments(m.identifier));
        });
    };
    auto applied = appliedIdentifiers(db);
    std::set<std::string> done(applied.begin(), applied.end());
    for (const auto& m : migrations_) {
        if (done.count(m.identifier))
            continue;
        if (m.checks == ForeignKeyChecks::immediate) {
            apply(m, false);
            continue;
        }
        bool enforced = db.fetchValue<bool>("PRAGMA foreign_keys").value_or(false);
        if (enforced)
            db.execute("PRAGMA foreign_keys = OFF");
        try {
            apply(m, enforced);
        } catch (...) {
            if (enforced)
                db.execute("PRAGMA foreign_keys = ON");
            throw;
        }
        if (enforced)
            db.execute("PRAGMA foreign_keys = ON");
        done.insert(m.identifier);
    }
}

} // namespace CorePersistence
