#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace CatalogKit {

// One top-level value of a property-list dictionary: an integer, a text, or
// anything else (kept apart so that a number is never read as text).
struct PropertyListValue {
    struct Other {};
    std::variant<std::int64_t, std::string, bool, double, Other> value;

    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
    const std::string* text() const { return std::get_if<std::string>(&value); }
};

// The top-level entries of an XML or binary property list whose root is a
// dictionary; none when the file is missing, unreadable or not a dictionary.
std::optional<std::map<std::string, PropertyListValue>> readPropertyListDictionary(const std::filesystem::path& path);

} // namespace CatalogKit
