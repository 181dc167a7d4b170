#include "CorePersistence/Database/Limits.h"

#include <sqlite3.h>

#include "CorePersistence/Database/Database.h"

namespace CorePersistence {

int hostParameterLimit(Database& db) {
    return sqlite3_limit(db.sqliteConnection(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

} // namespace CorePersistence
