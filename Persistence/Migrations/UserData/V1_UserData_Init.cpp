#include "CorePersistence/Database/Database.h"
#include "Persistence/Migrations/UserData/UserDataMigrations.h"

namespace Persistence {

void V1_UserData_Init::migrate(CorePersistence::Database& db) {
    db.execute("CREATE TABLE \"appConfiguration\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE CHECK "
               "(\"id\" = 1), "
               "\"version\" INTEGER NOT NULL DEFAULT 1)");
    db.execute("CREATE TABLE \"annotation\" (\"internalUUID\" TEXT, \"externalUUID\" TEXT NOT NULL, "
               "\"sourceUUID\" TEXT NOT NULL, "
               "\"timeStamp\" DATETIME NOT NULL, \"versionName\" TEXT, \"title\" TEXT, \"caption\" TEXT, "
               "\"rights\" TEXT, "
               "\"creator\" TEXT, \"usageTerms\" TEXT, \"rating\" INTEGER, \"favorite\" BOOLEAN, "
               "\"colorTag\" INTEGER, "
               "\"flagStatus\" INTEGER, PRIMARY KEY (\"internalUUID\") ON CONFLICT REPLACE)");
}

} // namespace Persistence
