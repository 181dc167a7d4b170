#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// The shared module's user-visible texts, keyed by their dotted (or literal)
// keys: a translation when one is set, else the module's English table (once
// the front end loaded it, see StringTables), else the key itself. The
// comment is for translators only.
class SharedStrings {
public:
    static constexpr const char* moduleName = "Shared";

    static std::string localized(const std::string& key, std::string_view comment = {});
    // Replaces the translation; an empty map restores the English texts.
    static void setTable(std::map<std::string, std::string> table);
};

// Fills "%@" placeholders in order, and "%1$@", "%2$@" by position.
std::string formatLocalized(std::string_view format, const std::vector<std::string>& arguments);

} // namespace Shared
