/*
 * Small DDL helpers that build and run SQL text on the caller's connection, opening no transaction
 * of their own.
 */
#include "Persistence/Migrations/MigrationSupport.h"

#include "CorePersistence/Helpers/RecordHelpers.h"

namespace Persistence {

using CorePersistence::quoteIdentifier;

void executeAll(CorePersistence::Database& db, const std::vector<std::string>& statements) {
    for (const auto& s : statements)
        db.execute(s);
}

void addColumn(CorePersistence::Database& db, const std::string& table, const std::string& column,
               const std::string& definition) {
    // Only the names are quoted; the definition is spliced in as raw SQL, such as INTEGER DEFAULT
    // 0.
    db.execute("ALTER TABLE " + quoteIdentifier(table) + " ADD COLUMN " + quoteIdentifier(column) + " " +
               definition);
}

void addColumnIfMissing(CorePersistence::Database& db, const std::string& table, const std::string& column,
                        const std::string& definition) {
    // SQLite has no ADD COLUMN IF NOT EXISTS, hence the lookup first.
    if (!CorePersistence::hasColumn(db, column, table))
        addColumn(db, table, column, definition);
}

} // namespace Persistence
