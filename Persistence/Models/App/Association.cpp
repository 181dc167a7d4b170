#include "Persistence/Models/App/Association.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

using CorePersistence::quoteIdentifier;

std::string Association::joinSQL(std::string_view from, bool required, std::string_view alias) const {
    std::string sql;
    std::string previous(from);
    for (std::size_t i = 0; i < legs.size(); ++i) {
        const auto& leg = legs[i];
        const bool last = i + 1 == legs.size();
        std::string name = last ? std::string(alias.empty() ? std::string_view(key) : alias) : leg.table;
        sql += required ? " JOIN " : " LEFT JOIN ";
        sql += quoteIdentifier(leg.table) + " AS " + quoteIdentifier(name) + " ON " + quoteIdentifier(name) +
               "." + quoteIdentifier(leg.column) + " = " + quoteIdentifier(previous) + "." +
               quoteIdentifier(leg.previousColumn);
        previous = name;
    }
    return sql;
}

Association Association::belongsTo(std::string key, std::string table, std::string foreignKey,
                                   std::string primaryKey) {
    return {Kind::belongsTo, std::move(key), {{std::move(table), std::move(primaryKey), std::move(foreignKey)}}};
}

Association Association::hasOne(std::string key, std::string table, std::string foreignKey,
                                std::string primaryKey) {
    return {Kind::hasOne, std::move(key), {{std::move(table), std::move(foreignKey), std::move(primaryKey)}}};
}

Association Association::hasMany(std::string key, std::string table, std::string foreignKey,
                                 std::string primaryKey) {
    return {Kind::hasMany, std::move(key), {{std::move(table), std::move(foreignKey), std::move(primaryKey)}}};
}

Association Association::through(std::string key, const Association& pivot, const Association& target) {
    Association a;
    a.kind = pivot.isToMany() || target.isToMany() ? Kind::hasManyThrough : Kind::hasOneThrough;
    a.key = std::move(key);
    a.legs = pivot.legs;
    a.legs.insert(a.legs.end(), target.legs.begin(), target.legs.end());
    return a;
}

} // namespace Persistence
