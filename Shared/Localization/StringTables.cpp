/*
 * Holds the loaded English tables in one process-wide map by module name, with each access under
 * the same mutex. A missing module and a missing key both give nullopt, which leaves the fallback
 * to the caller.
 */
#include "Shared/Localization/StringTables.h"

#include <mutex>

namespace Shared {
namespace {

struct Tables {
    std::mutex mutex;
    std::map<std::string, StringTable> byModule;
};

Tables& tables() {
    static Tables instance;
    return instance;
}

} // namespace

void StringTables::load(const std::string& module, StringTable english) {
    std::lock_guard lock(tables().mutex);
    tables().byModule[module] = std::move(english);
}

void StringTables::unloadAll() {
    std::lock_guard lock(tables().mutex);
    tables().byModule.clear();
}

std::optional<std::string> StringTables::english(const std::string& module, const std::string& key) {
    std::lock_guard lock(tables().mutex);
    auto table = tables().byModule.find(module);
    if (table == tables().byModule.end())
        return std::nullopt;
    auto text = table->second.find(key);
    if (text == table->second.end())
        return std::nullopt;
    // Returned as a copy, so it stays valid after the lock is released and the table is replaced
    // or unloaded.
    return text->second;
}

} // namespace Shared
