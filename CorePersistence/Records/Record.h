#pragma once

// Records: plain value types declared once with their table, their columns
// (name + member, in column order; the names are also the coding keys) and
// optionally their primary key:
//
//   struct Player {
//       std::optional<std::int64_t> id;
//       std::string name;
//       std::optional<Platform::Date> lastSeen;
//
//       static constexpr const char* databaseTableName = "player";
//       struct Columns {                       // the column enumeration
//           static constexpr const char* id = "id";
//           static constexpr const char* name = "name";
//           static constexpr const char* lastSeen = "lastSeen";
//       };
//       static auto databaseColumns() {
//           using namespace CorePersistence;
//           return std::tuple{column(Columns::id, &Player::id), column(Columns::name, &Player::name),
//                             column(Columns::lastSeen, &Player::lastSeen)};
//       }
//       // optional, default {"id"}:
//       static std::vector<std::string> databasePrimaryKey() { return {"id"}; }
//   };
//
// Then insert/update/save/updateOrInsert/fetch*/deleteOne work on it
// generically. A primary key "id" of type std::optional<std::int64_t> is set
// from the new row id after an insert.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "Platform/Foundation/JSON.h"

namespace CorePersistence {

template <typename T, typename M> struct Column {
    const char* name;
    M T::*member;
};

template <typename T, typename M> constexpr Column<T, M> column(const char* name, M T::*member) {
    return Column<T, M>{name, member};
}

// clang-format off
template <typename T>
concept Record = requires {
    { T::databaseTableName } -> std::convertible_to<const char*>;
    T::databaseColumns();
} && std::is_default_constructible_v<T>;
// clang-format on

namespace detail {
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
concept HasPrimaryKey = requires {
    { T::databasePrimaryKey() } -> std::convertible_to<std::vector<std::string>>;
};
template <typename T>
concept HasCustomDecoding = requires(const Row& row) {
    { T::decode(row) } -> std::same_as<T>;
};
template <typename T>
concept HasDefaultSelection = requires {
    { T::databaseSelection() } -> std::convertible_to<std::string>;
};
template <typename Tuple, typename F> void forEachColumn(const Tuple& columns, F&& f) {
    std::apply([&](const auto&... c) { (f(c), ...); }, columns);
}
} // namespace detail

template <Record T> std::string tableName() {
    return T::databaseTableName;
}

template <Record T> std::vector<std::string> primaryKeyColumns() {
    if constexpr (detail::HasPrimaryKey<T>)
        return T::databasePrimaryKey();
    else
        return {"id"};
}

template <Record T> std::vector<std::string> columnNames() {
    std::vector<std::string> names;
    detail::forEachColumn(T::databaseColumns(), [&](const auto& c) { names.emplace_back(c.name); });
    return names;
}

// The record's values by column, in column order.
template <Record T> std::vector<std::pair<std::string, DatabaseValue>> encodeRecord(const T& record) {
    std::vector<std::pair<std::string, DatabaseValue>> out;
    detail::forEachColumn(T::databaseColumns(), [&](const auto& c) {
        out.emplace_back(c.name, toDatabaseValue(record.*(c.member)));
    });
    return out;
}

// The selected columns of every request for T: its default selection
// (`static std::string databaseSelection()`) or "*".
template <Record T> std::string selectionSQL() {
    if constexpr (detail::HasDefaultSelection<T>)
        return T::databaseSelection();
    else
        return "*";
}

// Reads the record from a row by column names; a missing column leaves an
// optional member empty and throws RowDecodingError for any other. A record
// with `static T decode(const Row&)` (positional rows, defaults) decodes itself.
template <Record T> T decodeRecord(const Row& row) {
    if constexpr (detail::HasCustomDecoding<T>) {
        return T::decode(row);
    } else {
        T record{};
        detail::forEachColumn(T::databaseColumns(), [&](const auto& c) {
            using M = std::remove_cvref_t<decltype(record.*(c.member))>;
            record.*(c.member) = row.template get<M>(std::string_view(c.name));
        });
        return record;
    }
}

// JSON with the column names as coding keys.
template <Record T> Platform::JSON recordToJSON(const T& record) {
    Platform::JSON j = Platform::JSON::object();
    detail::forEachColumn(T::databaseColumns(), [&](const auto& c) { j[c.name] = record.*(c.member); });
    return j;
}

template <Record T> T recordFromJSON(const Platform::JSON& j) {
    T record{};
    detail::forEachColumn(T::databaseColumns(), [&](const auto& c) {
        using M = std::remove_cvref_t<decltype(record.*(c.member))>;
        if (j.contains(c.name) && !j.at(c.name).is_null())
            record.*(c.member) = j.at(c.name).template get<M>();
        else if constexpr (detail::IsOptional<M>::value)
            record.*(c.member) = std::nullopt;
        else
            throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                          std::string("missing key ") + c.name);
    });
    return record;
}

namespace detail {
template <Record T>
std::pair<std::string, StatementArguments>
keyCondition(const std::vector<std::pair<std::string, DatabaseValue>>& values,
             const std::vector<std::string>& keyColumns, bool& hasNull) {
    std::string where;
    StatementArguments args;
    hasNull = false;
    for (const auto& key : keyColumns) {
        bool found = false;
        for (const auto& [name, value] : values) {
            if (name != key)
                continue;
            found = true;
            if (value.isNull())
                hasNull = true;
            where += (where.empty() ? "" : " AND ") + quoteIdentifier(name) + " = ?";
            args.push_back(value);
        }
        if (!found)
            throw Platform::QuilloError("Record of table " + tableName<T>() + " has no column " + key);
    }
    return {where, args};
}

template <Record T> void setInsertedRowID(T& record, std::int64_t rowID) {
    // A record may declare `static constexpr bool takesInsertedRowID = false`
    // to keep its id as it was after an insert.
    if constexpr (requires { T::takesInsertedRowID; })
        if (!T::takesInsertedRowID)
            return;
    auto pk = primaryKeyColumns<T>();
    if (pk.size() != 1)
        return;
    forEachColumn(T::databaseColumns(), [&](const auto& c) {
        using M = std::remove_cvref_t<decltype(record.*(c.member))>;
        if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
            if (pk.front() == c.name && !(record.*(c.member)))
                record.*(c.member) = rowID;
        }
    });
}

std::string describeKey(const StatementArguments& args);
} // namespace detail

// INSERT of every column. A NULL "id" primary key gets the new row id.
// `orClause` is "" or one of "OR IGNORE", "OR ABORT", "OR FAIL", "OR ROLLBACK"
// (never "OR REPLACE": a replace deletes the older row and its dependants).
template <Record T> void insert(Database& db, T& record, std::string_view orClause = "") {
    auto values = encodeRecord(record);
    std::string cols, marks;
    StatementArguments args;
    for (const auto& [name, value] : values) {
        cols += (cols.empty() ? "" : ", ") + quoteIdentifier(name);
        marks += marks.empty() ? "?" : ", ?";
        args.push_back(value);
    }
    std::string sql = "INSERT ";
    if (!orClause.empty())
        sql += std::string(orClause) + " ";
    sql += "INTO " + quoteIdentifier(tableName<T>()) + " (" + cols + ") VALUES (" + marks + ")";
    db.execute(sql, args);
    if (db.changesCount() > 0)
        detail::setInsertedRowID(record, db.lastInsertedRowID());
}

// UPDATE of the given columns (all non-key columns when empty) of the row
// with the record's primary key; throws RecordError::recordNotFound when no
// row has that key.
template <Record T>
void update(Database& db, const T& record, const std::vector<std::string>& onlyColumns = {}) {
    auto values = encodeRecord(record);
    auto pk = primaryKeyColumns<T>();
    bool hasNull = false;
    auto [where, keyArgs] = detail::keyCondition<T>(values, pk, hasNull);
    if (hasNull)
        throw RecordError(RecordError::Code::recordNotFound, tableName<T>(), detail::describeKey(keyArgs));
    std::string set;
    StatementArguments args;
    for (const auto& [name, value] : values) {
        bool isKey = std::find(pk.begin(), pk.end(), name) != pk.end();
        bool wanted = onlyColumns.empty()
                          ? !isKey
                          : std::find(onlyColumns.begin(), onlyColumns.end(), name) != onlyColumns.end();
        if (!wanted)
            continue;
        set += (set.empty() ? "" : ", ") + quoteIdentifier(name) + " = ?";
        args.push_back(value);
    }
    if (set.empty()) {
        // Only key columns: an update is an existence check.
        auto found =
            db.fetchOne("SELECT 1 FROM " + quoteIdentifier(tableName<T>()) + " WHERE " + where, keyArgs);
        if (!found)
            throw RecordError(RecordError::Code::recordNotFound, tableName<T>(),
                              detail::describeKey(keyArgs));
        return;
    }
    args.insert(args.end(), keyArgs.begin(), keyArgs.end());
    db.execute("UPDATE " + quoteIdentifier(tableName<T>()) + " SET " + set + " WHERE " + where, args);
    if (db.changesCount() == 0)
        throw RecordError(RecordError::Code::recordNotFound, tableName<T>(), detail::describeKey(keyArgs));
}

// Updates the row with the record's primary key, inserts when there is none.
template <Record T> void save(Database& db, T& record) {
    auto values = encodeRecord(record);
    bool hasNull = false;
    detail::keyCondition<T>(values, primaryKeyColumns<T>(), hasNull);
    if (!hasNull) {
        try {
            update(db, record);
            return;
        } catch (const RecordError&) {
            // No row with that key yet: the record is inserted instead.
        }
    }
    insert(db, record);
}

// Update-or-insert by a unique key (not the primary key): when a row with the
// same key values exists, the record takes that row's "id" (when it has one)
// and the row is updated; otherwise the record is inserted. Never deletes.
template <Record T> void updateOrInsert(Database& db, T& record, const std::vector<std::string>& keyColumns) {
    auto values = encodeRecord(record);
    bool hasNull = false;
    auto [where, args] = detail::keyCondition<T>(values, keyColumns, hasNull);
    auto pk = primaryKeyColumns<T>();
    auto existing = db.fetchOne(
        "SELECT * FROM " + quoteIdentifier(tableName<T>()) + " WHERE " + where + " LIMIT 1", args);
    if (!existing) {
        insert(db, record);
        return;
    }
    if (pk.size() == 1 && pk.front() == "id") {
        detail::forEachColumn(T::databaseColumns(), [&](const auto& c) {
            using M = std::remove_cvref_t<decltype(record.*(c.member))>;
            if (std::string_view(c.name) == "id")
                record.*(c.member) = existing->template get<M>(std::string_view("id"));
        });
        update(db, record);
        return;
    }
    std::string set;
    StatementArguments setArgs;
    for (const auto& [name, value] : values) {
        if (std::find(keyColumns.begin(), keyColumns.end(), name) != keyColumns.end())
            continue;
        set += (set.empty() ? "" : ", ") + quoteIdentifier(name) + " = ?";
        setArgs.push_back(value);
    }
    if (set.empty())
        return;
    setArgs.insert(setArgs.end(), args.begin(), args.end());
    db.execute("UPDATE " + quoteIdentifier(tableName<T>()) + " SET " + set + " WHERE " + where, setArgs);
}

// SELECT <selection> FROM table, followed by `clauses` ("WHERE x = ? ORDER BY y").
template <Record T>
std::vector<T> fetchAll(Database& db, std::string_view clauses = "", const StatementArguments& args = {}) {
    std::string sql = "SELECT " + selectionSQL<T>() + " FROM " + quoteIdentifier(tableName<T>());
    if (!clauses.empty())
        sql += " " + std::string(clauses);
    std::vector<T> out;
    db.forEachRow(sql, args, [&](const Row& row) { out.push_back(decodeRecord<T>(row)); });
    return out;
}

// Records from any SELECT (joins, views).
template <Record T>
std::vector<T> fetchAllSQL(Database& db, std::string_view sql, const StatementArguments& args = {}) {
    std::vector<T> out;
    db.forEachRow(sql, args, [&](const Row& row) { out.push_back(decodeRecord<T>(row)); });
    return out;
}

template <Record T>
std::optional<T> fetchOneWhere(Database& db, std::string_view clauses = "",
                               const StatementArguments& args = {}) {
    std::string sql = "SELECT " + selectionSQL<T>() + " FROM " + quoteIdentifier(tableName<T>());
    if (!clauses.empty())
        sql += " " + std::string(clauses);
    sql += " LIMIT 1";
    auto row = db.fetchOne(sql, args);
    if (!row)
        return std::nullopt;
    return decodeRecord<T>(*row);
}

// By single-column primary key.
template <Record T, typename K> std::optional<T> fetchOne(Database& db, const K& key) {
    return fetchOneWhere<T>(db, "WHERE " + quoteIdentifier(primaryKeyColumns<T>().front()) + " = ?",
                            arguments(key));
}

// By a list of primary keys; an empty list queries nothing. Chunks of 100.
template <Record T, typename K> std::vector<T> fetchAll(Database& db, const std::vector<K>& keys) {
    std::vector<T> out;
    const std::string pk = quoteIdentifier(primaryKeyColumns<T>().front());
    for (std::size_t start = 0; start < keys.size(); start += 100) {
        std::size_t end = std::min(keys.size(), start + 100);
        std::string marks;
        StatementArguments args;
        for (std::size_t i = start; i < end; ++i) {
            marks += marks.empty() ? "?" : ", ?";
            args.push_back(toDatabaseValue(keys[i]));
        }
        auto part = fetchAll<T>(db, "WHERE " + pk + " IN (" + marks + ")", args);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

template <Record T>
std::int64_t fetchCount(Database& db, std::string_view clauses = "", const StatementArguments& args = {}) {
    std::string sql = "SELECT COUNT(*) FROM " + quoteIdentifier(tableName<T>());
    if (!clauses.empty())
        sql += " " + std::string(clauses);
    return db.fetchValue<std::int64_t>(sql, args).value_or(0);
}

template <Record T, typename K> bool exists(Database& db, const K& key) {
    return db
        .fetchOne("SELECT 1 FROM " + quoteIdentifier(tableName<T>()) + " WHERE " +
                      quoteIdentifier(primaryKeyColumns<T>().front()) + " = ?",
                  arguments(key))
        .has_value();
}

// Deletes the row with the key; true when a row was deleted.
template <Record T, typename K> bool deleteOne(Database& db, const K& key) {
    db.execute("DELETE FROM " + quoteIdentifier(tableName<T>()) + " WHERE " +
                   quoteIdentifier(primaryKeyColumns<T>().front()) + " = ?",
               arguments(key));
    return db.changesCount() > 0;
}

// Deletes the rows matching `clauses` (all rows when empty); returns the count.
template <Record T>
int deleteAll(Database& db, std::string_view clauses = "", const StatementArguments& args = {}) {
    std::string sql = "DELETE FROM " + quoteIdentifier(tableName<T>());
    if (!clauses.empty())
        sql += " " + std::string(clauses);
    db.execute(sql, args);
    return db.changesCount();
}

} // namespace CorePersistence
