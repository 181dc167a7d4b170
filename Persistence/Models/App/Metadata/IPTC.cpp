/*
 * Builds new IPTC values, joins lists into one text and passes JSON conversion to the shared keyed
 * coding helpers.
 */
#include "Persistence/Models/App/Metadata/IPTC.h"

#include "Persistence/Models/App/KeyedCoding.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

IPTC::IPTC() : externalId(Platform::UUID().uuidString()) {}

std::optional<std::string> IPTC::joinedList(const std::optional<std::vector<std::string>>& items) {
    if (!items)
        return std::nullopt;
    std::string text;
    // The address test singles out the first item, so an empty first item still gets its
    // separator: "" and "a" give ", a". An empty list gives an empty text, not an absent one.
    for (const auto& item : *items)
        text += (text.empty() && &item == &items->front() ? "" : ", ") + item;
    return text;
}

void to_json(Platform::JSON& j, const IPTC& i) {
    j = keyedJSON(i);
}

void from_json(const Platform::JSON& j, IPTC& i) {
    i = fromKeyedJSON<IPTC>(j);
}

} // namespace Persistence
