#include "CorePersistence/Migration/GRDBVersionMigration.h"

#include "CorePersistence/Records/AppConfiguration.h"
#include "Platform/DI/TypeName.h"

namespace CorePersistence {

std::optional<std::string> lastNamePiece(const std::string& qualifiedName) {
    std::optional<std::string> last;
    std::string piece;
    for (char c : qualifiedName + ".") {
        if (c == '.' || c == ':') {
            if (!piece.empty())
                last = piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return last;
}

std::optional<std::string> GRDBVersionMigration::name() const {
    return lastNamePiece(Platform::demangledTypeName(typeid(*this)));
}

std::uint64_t AppDatabaseSettings::readVersion(Database& db) {
    // Only a missing table or row means "no version yet"; a busy or damaged
    // file must not pass for a new one.
    if (!db.tableExists(AppConfiguration::databaseTableName))
        return 0;
    auto row = fetchOneWhere<AppConfiguration>(db);
    return row ? row->version : 0;
}

std::uint64_t AppDatabaseSettings::databaseVersion(GRDBConnection& connection) const {
    return connection.dbPool().read([](Database& db) { return readVersion(db); });
}

void AppDatabaseSettings::setDatabaseVersion(std::uint64_t version, GRDBConnection& connection) const {
    connection.dbPool().write([&](Database& db) { setDatabaseVersion(version, db); });
}

void AppDatabaseSettings::setDatabaseVersion(std::uint64_t version, Database& db) const {
    auto row = fetchOneWhere<AppConfiguration>(db);
    if (row) {
        row->version = version;
        update(db, *row);
    } else {
        AppConfiguration fresh{1, version};
        insert(db, fresh);
    }
}

} // namespace CorePersistence
