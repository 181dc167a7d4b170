#pragma once

// Associations between records, as the SQL joins that requests use: each leg
// joins one table to the previous one by a pair of columns. A through
// association chains the legs of the associations it goes through; the key
// is the name under which joined or prefetched rows are found.

#include <string>
#include <string_view>
#include <vector>

namespace Persistence {

struct Association {
    enum class Kind { belongsTo, hasOne, hasMany, hasOneThrough, hasManyThrough };
    struct Leg {
        std::string table;
        // The column of the joined table, and the one of the table before it.
        std::string column;
        std::string previousColumn;
    };

    Kind kind = Kind::belongsTo;
    std::string key;
    std::vector<Leg> legs;

    bool isToMany() const { return kind == Kind::hasMany || kind == Kind::hasManyThrough; }
    const std::string& destinationTable() const { return legs.back().table; }

    // " [LEFT] JOIN t AS a ON a.c = prev.p" for every leg, starting from the
    // table or alias `from`; the last leg takes `alias` (the key when empty),
    // the legs before it their table names.
    std::string joinSQL(std::string_view from, bool required, std::string_view alias = {}) const;

    static Association belongsTo(std::string key, std::string table, std::string foreignKey,
                                 std::string primaryKey = "id");
    static Association hasOne(std::string key, std::string table, std::string foreignKey,
                              std::string primaryKey = "id");
    static Association hasMany(std::string key, std::string table, std::string foreignKey,
                               std::string primaryKey = "id");
    // Through `pivot`, then along `target` from the pivot's table; the key is `key`.
    static Association through(std::string key, const Association& pivot, const Association& target);
};

} // namespace Persistence
