/*
 * Looks up user-visible texts and fills their placeholders. A lookup tries the replaceable
 * translation table first, then the English table under moduleName, and finally returns the key.
 * Formatting is a separate single pass over the text that takes no lock.
 */
#include "Shared/Localization/SharedStrings.h"

#include <mutex>

#include "Shared/Localization/StringTables.h"

namespace Shared {
namespace {

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& table() {
    static std::map<std::string, std::string> t;
    return t;
}

} // namespace

std::string SharedStrings::localized(const std::string& key, std::string_view) {
    std::lock_guard guard(tableMutex());
    if (auto it = table().find(key); it != table().end())
        return it->second;
    // Runs with tableMutex held while StringTables takes its own lock, so code holding that lock
    // must not call back into here.
    return StringTables::english(moduleName, key).value_or(key);
}

void SharedStrings::setTable(std::map<std::string, std::string> newTable) {
    std::lock_guard guard(tableMutex());
    table() = std::move(newTable);
}

std::string formatLocalized(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" as the last character has nothing to introduce and is copied as it is.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '@') {
            if (next < arguments.size())
                out += arguments[next];
            // Advances even when the arguments have run out; the placeholder then yields no text.
            ++next;
            ++i;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Positional: %<n>$@
        std::size_t j = i + 1;
        std::size_t position = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            position = position * 10 + (format[j++] - '0');
        // For "%2$@" at i, j stops on "$" at i + 2, the second argument is added, and i moves to
        // the "@". A position of 0 or beyond the arguments adds nothing.
        if (j + 1 < format.size() && j > i + 1 && format[j] == '$' && format[j + 1] == '@') {
            if (position >= 1 && position <= arguments.size())
                out += arguments[position - 1];
            i = j + 1;
            continue;
        }
        // An unknown sequence keeps its "%", and the following characters are read as ordinary
        // text.
        out += format[i];
    }
    return out;
}

} // namespace Shared
