/*
 * Creates the two starting tables, one for configuration and one for image signatures.
 */
#include "CorePersistence/Database/Database.h"
#include "Persistence/Migrations/Signature/SignatureMigrations.h"

namespace Persistence {

void V1_Signature_Init::migrate(CorePersistence::Database& db) {
    // The CHECK limits the table to one row, id 1; inserting id 1 again replaces that row instead
    // of failing.
    db.execute("CREATE TABLE \"appConfiguration\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE CHECK "
               "(\"id\" = 1), "
               "\"version\" INTEGER NOT NULL DEFAULT 1)");
    db.execute("CREATE TABLE \"masterSignature\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE, \"aHash\" "
               "INTEGER, \"dHash\" INTEGER, "
               "\"mHash\" INTEGER, \"pHash\" INTEGER, \"sourceId\" INTEGER, \"compressedFVSignature\" TEXT)");
}

} // namespace Persistence
