#include "CorePersistence/Helpers/RecordHelpers.h"

#include <algorithm>
#include <cctype>

#include <sqlite3.h>

namespace CorePersistence {

std::string SQLExpression::description() const {
    std::string text = sql;
    if (!arguments.empty()) {
        text += " [";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            text += (i ? ", " : "") + arguments[i].description();
        text += "]";
    }
    return text;
}

std::optional<std::string> sqlDescription(const SQLRequest& request, Database& db) {
    try {
        Statement statement(db, request.sql);
        return statement.sql();
    } catch (...) {
        return std::nullopt; // SQL that does not compile has no description
    }
}

namespace {
std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
} // namespace

bool hasColumn(Database& db, const std::string& name, const std::string& table) {
    try {
        auto wanted = lowercased(name);
        for (const auto& c : db.columns(table))
            if (lowercased(c.name) == wanted)
                return true;
        return false;
    } catch (const std::exception& e) {
        logger()->logMessage(Platform::LogLevel::error, "Failed to search for columne " + name +
                                                            " in table " + table +
                                                            " because of error: " + e.what());
        return false;
    }
}

void setForeignKeysEnabled(Database& db, bool enabled) {
    db.execute(enabled ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
}

bool foreignKeysEnabled(Database& db) {
    return db.fetchValue<bool>("PRAGMA foreign_keys").value_or(false);
}

} // namespace CorePersistence
