#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// The shared module's table of user-visible texts, keyed by their dotted (or
// literal) keys. English is the key's own text unless the table holds a
// translation; the comment is for translators only.
class SharedStrings {
public:
    static std::string localized(const std::string& key, std::string_view comment = {});
    // Replaces the table (a translation); an empty map restores the untranslated texts.
    static void setTable(std::map<std::string, std::string> table);
};

// Fills "%@" placeholders in order, and "%1$@", "%2$@" by position.
std::string formatLocalized(std::string_view format, const std::vector<std::string>& arguments);

} // namespace Shared
