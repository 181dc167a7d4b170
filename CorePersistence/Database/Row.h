#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorePersistence/Database/DatabaseValue.h"

namespace CorePersistence {

// One fetched row: values addressed by position or by column name (names
// compare case-insensitively, the first matching column wins). A row may
// carry named scopes: sub-rows over column ranges, used for joined reads
// ("SELECT source.*, volume.* ..." split into a "source" and a "volume" row).
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const std::vector<std::string>> columnNames, std::vector<DatabaseValue> values);
    // Convenience for tests and hand-built rows.
    Row(std::initializer_list<std::pair<std::string, DatabaseValue>> columns);

    std::size_t count() const { return values_.size(); }
    const std::vector<std::string>& columnNames() const { return *names_; }
    const std::vector<DatabaseValue>& values() const { return values_; }

    bool hasColumn(std::string_view name) const { return indexOf(name).has_value(); }
    std::optional<std::size_t> indexOf(std::string_view name) const;

    // The raw value; throws RowDecodingError for a missing column or index.
    const DatabaseValue& value(std::size_t index) const;
    const DatabaseValue& value(std::string_view name) const;
    const DatabaseValue& operator[](std::size_t index) const { return value(index); }
    const DatabaseValue& operator[](std::string_view name) const { return value(name); }

    // Typed reads; std::optional<T> reads NULL (and a missing column) as empty.
    template <typename T> T get(std::size_t index) const { return decodeValue<T>(value(index), index); }
    template <typename T> T get(std::string_view name) const {
        if constexpr (IsOptional<T>::value) {
            auto i = indexOf(name);
            if (!i)
                return std::nullopt;
            return decodeValue<T>(values_[*i], *i);
        } else {
            return decodeValue<T>(value(name), indexOf(name).value_or(0));
        }
    }

    // Splits the row into named scopes: each scope is [start, start + count).
    struct ScopeRange {
        std::string name;
        std::size_t start;
        std::size_t count;
    };
    Row withScopes(const std::vector<ScopeRange>& scopes) const;
    // The sub-row of a scope; throws RowDecodingError when there is no such scope.
    Row scope(std::string_view name) const;
    bool hasScope(std::string_view name) const { return scopes_.count(std::string(name)) != 0; }
    // True when every value of the row is NULL (a left join without match).
    bool allNull() const;

    std::string description() const;
    friend bool operator==(const Row& a, const Row& b) {
        return a.columnNames() == b.columnNames() && a.values_ == b.values_;
    }

private:
    template <typename T> struct IsOptional : std::false_type {};
    template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

    template <typename T> T decodeValue(const DatabaseValue& v, std::size_t index) const {
        try {
            return fromDatabaseValue<T>(v);
        } catch (const RowDecodingError& e) {
            throw RowDecodingError(std::string(e.what()) + " (column " + columnLabel(index) + ")");
        }
    }
    std::string columnLabel(std::size_t index) const;

    std::shared_ptr<const std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
    std::vector<DatabaseValue> values_;
    std::map<std::string, std::pair<std::size_t, std::size_t>> scopes_;
};

} // namespace CorePersistence
