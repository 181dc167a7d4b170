#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V6_UserData_Keywords::migrate(Database& db) {
    db.execute("CREATE TABLE \"keyword\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"internalUuid\" TEXT "
               "NOT NULL, \"name\" TEXT, \"referenceKeywordId\" INTEGER)");
    db.execute("CREATE INDEX \"keyword_on_referenceKeywordId\" ON \"keyword\"(\"referenceKeywordId\")");
    db.execute("CREATE TABLE \"keywordMatch\" (\"keywordUuid\" TEXT NOT NULL, \"representationInternalUuid\" "
               "TEXT NOT NULL, "
               "\"sourceInternalUuid\" TEXT NOT NULL, \"status\", \"timeStamp\" DATE NOT NULL, "
               "PRIMARY KEY (\"representationInternalUuid\", \"keywordUuid\") ON CONFLICT REPLACE)");
}

} // namespace Persistence
