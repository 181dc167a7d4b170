/*
 * Converts commands into queue messages with JSON text as input, and parses such text back.
 * Encoding checks for non-finite numbers, dumps the value and then escapes slashes; failures
 * surface as this module's own error types.
 */
#include "Shared/Worker/MessageCoding.h"

#include <cmath>

namespace Shared {
namespace {

// The library's dump writes NaN and infinity as null without an error, so nested arrays and
// objects are searched beforehand.
void checkFinite(const Platform::JSON& j) {
    if (j.is_number_float() && !std::isfinite(j.get<double>()))
        throw MessageEncoder::EncodingError("Unable to encode a non-finite number as JSON");
    if (j.is_structured())
        for (const auto& child : j)
            checkFinite(child);
}

} // namespace

std::string MessageEncoder::stringify(const Platform::JSON& value) const {
    checkFinite(value);
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::type_error&) {
        throw Errors(); // not valid UTF-8
    }
    // "/" only occurs inside strings in JSON text.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // The text a/b becomes a\/b, which a JSON parser reads back as a/b.
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

MessageQueue::Message MessageEncoder::makeMessage(const SchedulableCommand& command) const {
    // Encoding comes first, so a command that cannot be encoded yields no message.
    auto input = stringify(command.toJSON());
    return MessageQueue::Message(command.uuid, MessageQueue::MessageStatus::ready,
                                 std::string(command.commandTypeName()), input);
}

Platform::JSON MessageDecoder::parse(const std::string& text) const {
    try {
        return Platform::JSON::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, e.what());
    }
}

} // namespace Shared
