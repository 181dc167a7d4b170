/*
 * Turns events into text for logs and diagnostics, building on their JSON form. The short
 * description replaces what it cannot encode, while the pretty form gives up and returns none.
 */
#include "Shared/DDD/Event.h"

#include <iostream>

namespace Shared {

std::string describeFields(std::string_view unqualifiedName, const Platform::JSON& fields) {
    std::string text(unqualifiedName);
    text += '(';
    if (fields.is_object()) {
        bool first = true;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (!first)
                text += ", ";
            first = false;
            text += it.key();
            text += ": ";
            // Strings keep their JSON quotes, as in Moved(count: 2, name: "a"). Invalid UTF-8 is
            // replaced instead of throwing.
            text += it.value().dump(-1, ' ', false, Platform::JSON::error_handler_t::replace);
        }
    } else if (!fields.is_null()) {
        // A bare value such as 5 gives Name(5); null leaves the parentheses empty.
        text += fields.dump(-1, ' ', false, Platform::JSON::error_handler_t::replace);
    }
    text += ')';
    return text;
}

std::string Event::actionDescription() const {
    auto name = unqualifiedTypeName(eventTypeName());
    try {
        return describeFields(name, toJSON());
    } catch (...) {
        return std::string(name) + "(?)"; // a description never fails: unencodable fields show as "?"
    }
}

std::optional<std::string> prettyJSON(const Event& event) {
    try {
        // Strict dump: text that is not UTF-8 is an error, which yields none.
        return event.toJSON().dump(2);
    } catch (const std::exception& error) {
        // The message uses only the type name, since the fields are what failed to encode.
        std::cout << "prettyJSON: cannot encode " << event.eventTypeName() << ": " << error.what()
                  << std::endl;
        return std::nullopt;
    }
}

} // namespace Shared
