#include "CorePersistence/Database/Row.h"

#include <strings.h>

namespace CorePersistence {

Row::Row(std::shared_ptr<const std::vector<std::string>> columnNames, std::vector<DatabaseValue> values)
    : names_(std::move(columnNames)), values_(std::move(values)) {}

Row::Row(std::initializer_list<std::pair<std::string, DatabaseValue>> columns) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (const auto& [name, value] : columns) {
        names->push_back(name);
        values_.push_back(value);
    }
    names_ = std::move(names);
}

std::optional<std::size_t> Row::indexOf(std::string_view name) const {
    const auto& names = *names_;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() == name.size() && strncasecmp(names[i].data(), name.data(), name.size()) == 0)
            return i;
    }
    return std::nullopt;
}

const DatabaseValue& Row::value(std::size_t index) const {
    if (index >= values_.size())
        throw RowDecodingError("Row has no column at index " + std::to_string(index));
    return values_[index];
}

const DatabaseValue& Row::value(std::string_view name) const {
    auto i = indexOf(name);
    if (!i)
        throw RowDecodingError("Row has no column named " + std::string(name) + " in " + description());
    return values_[*i];
}

std::string Row::columnLabel(std::size_t index) const {
    if (index < names_->size())
        return (*names_)[index];
    return std::to_string(index);
}

Row Row::withScopes(const std::vector<ScopeRange>& scopes) const {
    Row copy = *this;
    for (const auto& s : scopes) {
        if (s.start + s.count > values_.size())
            throw RowDecodingError("Scope " + s.name + " lies outside the row");
        copy.scopes_[s.name] = {s.start, s.count};
    }
    return copy;
}

Row Row::scope(std::string_view name) const {
    auto it = scopes_.find(std::string(name));
    if (it == scopes_.end())
        throw RowDecodingError("Row has no scope named " + std::string(name));
    auto [start, count] = it->second;
    auto names =
        std::make_shared<std::vector<std::string>>(names_->begin() + start, names_->begin() + start + count);
    return Row(std::move(names),
               std::vector<DatabaseValue>(values_.begin() + start, values_.begin() + start + count));
}

bool Row::allNull() const {
    for (const auto& v : values_)
        if (!v.isNull())
            return false;
    return true;
}

std::string Row::description() const {
    std::string out = "[";
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (i)
            out += " ";
        out += columnLabel(i) + ":" + values_[i].description();
    }
    return out + "]";
}

} // namespace CorePersistence
