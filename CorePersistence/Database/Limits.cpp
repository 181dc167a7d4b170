#include "CorePersistence/Database/Limits.h"

#include <algorithm>

#include <sqlite3.h>

#include "CorePersistence/Database/Database.h"

namespace CorePersistence {

int hostParameterLimit(Database& db) {
    return sqlite3_limit(db.sqliteConnection(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

std::size_t parameterChunkSize(Database& db, int margin) {
    return static_cast<std::size_t>(std::max(1, hostParameterLimit(db) - margin));
}

std::string placeholderList(std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",?" : "?";
    return text;
}

} // namespace CorePersistence
