/*
 * Keeps header fields in a flat list, where setting replaces, adding joins and lookup takes the
 * first match, with names compared ignoring case.
 */
#include "Platform/URLSession/URLRequest.h"

#include <algorithm>
#include <strings.h>

namespace Platform {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}
} // namespace

void HTTPHeaderFields::setValue(const std::optional<std::string>& value, const std::string& field) {
    // A replaced field moves to the end of the list, and nullopt only removes it.
    std::erase_if(fields_, [&](auto& f) { return sameName(f.first, field); });
    if (value)
        fields_.emplace_back(field, *value);
}

void HTTPHeaderFields::addValue(const std::string& value, const std::string& field) {
    for (auto& f : fields_)
        if (sameName(f.first, field)) {
            // Adding "b" to a field that holds "a" gives "a, b".
            f.second += ", " + value;
            return;
        }
    fields_.emplace_back(field, value);
}

std::optional<std::string> HTTPHeaderFields::value(const std::string& field) const {
    for (auto& f : fields_)
        if (sameName(f.first, field))
            return f.second;
    return std::nullopt;
}

} // namespace Platform
