#include "CorePersistence/DuckDB/DuckDBRows.h"

#include <memory>

#include "CorePersistence/Database/Database.h"

namespace CorePersistence::DuckDB {

namespace {
DatabaseValue databaseValue(const Value& v) {
    using S = DatabaseValue::Storage;
    if (auto i = std::get_if<std::int64_t>(&v))
        return DatabaseValue(S(*i));
    if (auto d = std::get_if<double>(&v))
        return DatabaseValue(S(*d));
    if (auto b = std::get_if<bool>(&v))
        return DatabaseValue(S(std::int64_t(*b ? 1 : 0)));
    if (auto s = std::get_if<std::string>(&v))
        return DatabaseValue(S(*s));
    if (auto t = std::get_if<Timestamp>(&v))
        return DatabaseValue(S(Platform::databaseDateString(date(*t))));
    return DatabaseValue();
}
} // namespace

std::vector<Row> rows(const ResultSet& result) {
    auto names = std::make_shared<const std::vector<std::string>>(result.columnNames);
    std::vector<Row> out;
    out.reserve(result.rows.size());
    for (const auto& row : result.rows) {
        std::vector<DatabaseValue> values;
        values.reserve(row.size());
        for (const auto& v : row)
            values.push_back(databaseValue(v));
        out.emplace_back(names, std::move(values));
    }
    return out;
}

Value parameter(const DatabaseValue& value) {
    if (auto i = value.integer())
        return *i;
    if (auto d = value.real())
        return *d;
    if (auto s = value.text())
        return *s;
    if (auto b = value.blob())
        return std::string(b->begin(), b->end());
    return nullptr;
}

void insert(Connection& connection, const std::string& table,
            const std::vector<std::pair<std::string, DatabaseValue>>& values) {
    std::string columns, marks;
    std::vector<Value> parameters;
    for (const auto& [name, value] : values) {
        columns += (columns.empty() ? "" : ", ") + quoteIdentifier(name);
        marks += marks.empty() ? "?" : ", ?";
        parameters.push_back(parameter(value));
    }
    connection.execute("INSERT INTO " + quoteIdentifier(table) + " (" + columns + ") VALUES (" + marks + ")",
                       parameters);
}

} // namespace CorePersistence::DuckDB
