#pragma once

#include <map>
#include <optional>
#include <string>

namespace Shared {

// English texts by their dotted (or literal) keys.
using StringTable = std::map<std::string, std::string>;

// The English table of every module, one per module, loaded by the front end
// at start-up. Until a module's table is loaded its keys read as themselves.
// Thread-safe.
class StringTables {
public:
    // Loads (or replaces) the table of `module`.
    static void load(const std::string& module, StringTable english);
    // Removes every loaded table.
    static void unloadAll();
    static std::optional<std::string> english(const std::string& module, const std::string& key);
};

} // namespace Shared
