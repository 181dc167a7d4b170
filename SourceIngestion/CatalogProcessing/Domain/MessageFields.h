#pragma once

// Strict reading and writing of the members of stored commands and events.
// A stored message is read back by later builds, so a required member must
// be present, not null and of its exact JSON type (an integer field refuses a
// fraction, a text or a Boolean); nothing has a default. Failures are
// Platform::DecodingError, which the message registry turns into a failed
// message.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/JSON.h"
#include "Persistence/Models/App/Master/Master.h"

namespace SourceIngestion::MessageFields {

// Throws typeMismatch unless the value is an object.
const Platform::JSON& object(const Platform::JSON& j, const char* typeName);

// The member's value; keyNotFound when missing, a value-not-found
// keyNotFound when null.
const Platform::JSON& required(const Platform::JSON& j, const char* key);
// The member's value, or null when it is missing or null.
const Platform::JSON* optional(const Platform::JSON& j, const char* key);

std::string string(const Platform::JSON& value, const char* key);
std::int64_t int64(const Platform::JSON& value, const char* key);
bool boolean(const Platform::JSON& value, const char* key);
double number(const Platform::JSON& value, const char* key);
// A URL's text; dataCorrupted when it is no URL.
std::string url(const Platform::JSON& value, const char* key);
Persistence::MediaFileTypes mediaFileType(const Platform::JSON& value, const char* key);

std::vector<std::string> strings(const Platform::JSON& value, const char* key);
std::vector<std::int64_t> int64s(const Platform::JSON& value, const char* key);

// Required members.
std::string requiredString(const Platform::JSON& j, const char* key);
std::int64_t requiredInt64(const Platform::JSON& j, const char* key);
bool requiredBool(const Platform::JSON& j, const char* key);
std::string requiredURL(const Platform::JSON& j, const char* key);
Persistence::MediaFileTypes requiredMediaFileType(const Platform::JSON& j, const char* key);
std::vector<std::string> requiredStrings(const Platform::JSON& j, const char* key);
std::set<std::string> requiredStringSet(const Platform::JSON& j, const char* key);
std::vector<std::int64_t> requiredInt64s(const Platform::JSON& j, const char* key);
std::set<std::int64_t> requiredInt64Set(const Platform::JSON& j, const char* key);

// Optional members: absent when missing or null.
std::optional<std::string> optionalString(const Platform::JSON& j, const char* key);
std::optional<std::int64_t> optionalInt64(const Platform::JSON& j, const char* key);
std::optional<bool> optionalBool(const Platform::JSON& j, const char* key);
std::optional<std::vector<std::string>> optionalStrings(const Platform::JSON& j, const char* key);
std::optional<std::set<std::string>> optionalStringSet(const Platform::JSON& j, const char* key);

// A nested value through its own from_json.
template <typename T> T requiredValue(const Platform::JSON& j, const char* key) {
    return required(j, key).template get<T>();
}
template <typename T> std::optional<T> optionalValue(const Platform::JSON& j, const char* key) {
    if (auto* value = optional(j, key))
        return value->template get<T>();
    return std::nullopt;
}
// A list of nested values.
template <typename T> std::vector<T> requiredList(const Platform::JSON& j, const char* key) {
    const auto& value = required(j, key);
    if (!value.is_array())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      std::string("expected an array at \"") + key + "\"");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value)
        out.push_back(element.template get<T>());
    return out;
}
template <typename T> std::optional<std::vector<T>> optionalList(const Platform::JSON& j, const char* key) {
    if (!optional(j, key))
        return std::nullopt;
    return requiredList<T>(j, key);
}

// An enumeration with payloads: an object with exactly one member named
// after a case (other members ignored), whose value is an object. Answers
// the case's index and that object; typeMismatch with the description
// invalidNumberOfKeys when no case or several cases are named.
inline constexpr const char* invalidNumberOfKeys = "Invalid number of keys found, expected one.";
std::pair<std::size_t, const Platform::JSON*> singleCase(const Platform::JSON& j,
                                                        const std::vector<std::string>& cases);

// Writing.
Platform::JSON stringArray(const std::set<std::string>& values);
Platform::JSON int64Array(const std::set<std::int64_t>& values);
inline int mediaFileTypeRaw(Persistence::MediaFileTypes type) {
    return type == Persistence::MediaFileTypes::video ? 1 : 0;
}
template <typename T> void putIfPresent(Platform::JSON& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

// A new random identifier in its upper-case text form.
std::string freshUuid();

// Whether the text reads as a URL: not empty, no blank, control or
// non-URL character, every "%" followed by two hexadecimal digits.
bool isURLText(const std::string& text);

} // namespace SourceIngestion::MessageFields
