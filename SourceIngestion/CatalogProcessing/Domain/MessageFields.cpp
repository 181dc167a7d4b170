/*
 * Reads typed values out of stored JSON messages and turns bad input into a DecodingError that
 * names the member. A read runs in two steps: required() or optional() finds the member in its
 * object, then a converter such as string() or int64() checks its type. The required... and
 * optional... functions join the two, and the list readers apply a converter to each element.
 * singleCase() picks the one named case of an enumeration object, and the array writers do the
 * reverse of the set readers. No state is kept between calls.
 */
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

#include <cmath>
#include <limits>

#include "Platform/Foundation/UUID.h"

namespace SourceIngestion::MessageFields {

namespace {

using Platform::DecodingError;
using Platform::JSON;

// Declared noreturn so that int64() can end in this call without a return value. The expected text
// carries its own article, as in "an Int64".
[[noreturn]] void mismatch(const char* key, const char* expected) {
    throw DecodingError(DecodingError::Code::typeMismatch,
                        std::string("Expected to decode ") + expected + " at \"" + key + "\"");
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

const JSON& object(const JSON& j, const char* typeName) {
    if (!j.is_object())
        throw DecodingError(DecodingError::Code::typeMismatch,
                            std::string("Expected to decode a keyed container for ") + typeName);
    return j;
}

// The object check comes before the lookup, so a message of the wrong shape reports typeMismatch
// and not a missing key. Missing and null share the code keyNotFound and differ only in their
// text. The result refers into j, so j must outlive it and stay unchanged while it is used.
const JSON& required(const JSON& j, const char* key) {
    if (!j.is_object())
        mismatch(key, "a keyed container");
    auto it = j.find(key);
    if (it == j.end())
        throw DecodingError(DecodingError::Code::keyNotFound, std::string("No value associated with key \"") +
                                                                  key + "\"");
    if (it->is_null())
        throw DecodingError(DecodingError::Code::keyNotFound,
                            std::string("Value not found: expected a value at \"") + key + "\" but found null");
    return *it;
}

// Only a missing or null member gives nullptr; a j that is no object still throws. The pointer
// leads into j and is valid only as long as that value is.
const JSON* optional(const JSON& j, const char* key) {
    if (!j.is_object())
        mismatch(key, "a keyed container");
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string string(const JSON& value, const char* key) {
    if (!value.is_string())
        mismatch(key, "a String");
    return value.get<std::string>();
}

std::int64_t int64(const JSON& value, const char* key) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            mismatch(key, "an Int64");
        return std::int64_t(u);
    }
    if (value.is_number_float()) {
        // An integral number written with a fraction part ("3.0") reads as
        // that integer; a true fraction does not.
        double d = value.get<double>();
        // The bounds are -2^63, which fits an int64, and 2^63, which is one too large, hence >= on
        // one side and < on the other. They must be tested before the cast, because converting a
        // double outside the range is undefined. 3.0 gives 3, while 3.5 fails the floor test and
        // ends in the mismatch below.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return std::int64_t(d);
    }
    mismatch(key, "an Int64");
}

bool boolean(const JSON& value, const char* key) {
    if (!value.is_boolean())
        mismatch(key, "a Bool");
    return value.get<bool>();
}

// Integers are accepted too, so a stored 3 reads as 3.0; a number in quotes is refused.
double number(const JSON& value, const char* key) {
    if (!value.is_number())
        mismatch(key, "a Double");
    return value.get<double>();
}

bool isURLText(const std::string& text) {
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // fail the <= 0x20 test. As unsigned values they pass, so non-ASCII text is accepted.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7f)
            return false;
        switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        case '%':
            // The length test comes first, so the two reads after it stay inside the text. In
            // "a%2" the sign is at 1 and 1 + 2 >= 3 refuses it; in "%41" 0 + 2 < 3 lets both
            // digits be checked. The loop then visits the digits again as ordinary characters.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// The type is checked before the text: a number gives typeMismatch, a string such as "a b" gives
// dataCorrupted. The text is returned exactly as stored, with no normalizing.
std::string url(const JSON& value, const char* key) {
    auto text = string(value, key);
    if (!isURLText(text))
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            std::string("Invalid URL string at \"") + key + "\"");
    return text;
}

// The numbers must stay in step with mediaFileTypeRaw(), which writes 1 for video and 0 otherwise.
// As int64() does the reading, 1.0 also counts as video.
Persistence::MediaFileTypes mediaFileType(const JSON& value, const char* key) {
    auto raw = int64(value, key);
    if (raw == 0)
        return Persistence::MediaFileTypes::image;
    if (raw == 1)
        return Persistence::MediaFileTypes::video;
    throw DecodingError(DecodingError::Code::dataCorrupted,
                        std::string("Cannot initialize MediaFileTypes from invalid Int value ") +
                            std::to_string(raw) + " at \"" + key + "\"");
}

std::vector<std::string> strings(const JSON& value, const char* key) {
    if (!value.is_array())
        mismatch(key, "an Array");
    std::vector<std::string> out;
    out.reserve(value.size());
    // Elements are checked under the array's key, so an error names the list but not the position.
    // One bad element, a null included, fails the whole list.
    for (const auto& element : value)
        out.push_back(string(element, key));
    return out;
}

std::vector<std::int64_t> int64s(const JSON& value, const char* key) {
    if (!value.is_array())
        mismatch(key, "an Array");
    std::vector<std::int64_t> out;
    out.reserve(value.size());
    for (const auto& element : value)
        out.push_back(int64(element, key));
    return out;
}

std::string requiredString(const JSON& j, const char* key) {
    return string(required(j, key), key);
}
std::int64_t requiredInt64(const JSON& j, const char* key) {
    return int64(required(j, key), key);
}
bool requiredBool(const JSON& j, const char* key) {
    return boolean(required(j, key), key);
}
std::string requiredURL(const JSON& j, const char* key) {
    return url(required(j, key), key);
}
Persistence::MediaFileTypes requiredMediaFileType(const JSON& j, const char* key) {
    return mediaFileType(required(j, key), key);
}
std::vector<std::string> requiredStrings(const JSON& j, const char* key) {
    return strings(required(j, key), key);
}
std::set<std::string> requiredStringSet(const JSON& j, const char* key) {
    auto list = requiredStrings(j, key);
    // Duplicates collapse silently and the stored order is lost: ["b","a","b"] becomes {"a","b"}.
    return {list.begin(), list.end()};
}
std::vector<std::int64_t> requiredInt64s(const JSON& j, const char* key) {
    return int64s(required(j, key), key);
}
std::set<std::int64_t> requiredInt64Set(const JSON& j, const char* key) {
    auto list = requiredInt64s(j, key);
    return {list.begin(), list.end()};
}

// Leniency covers absence only: a member that is present with the wrong type still throws, here
// and in the other optional readers.
std::optional<std::string> optionalString(const JSON& j, const char* key) {
    if (auto* value = optional(j, key))
        return string(*value, key);
    return std::nullopt;
}
std::optional<std::int64_t> optionalInt64(const JSON& j, const char* key) {
    if (auto* value = optional(j, key))
        return int64(*value, key);
    return std::nullopt;
}
std::optional<bool> optionalBool(const JSON& j, const char* key) {
    if (auto* value = optional(j, key))
        return boolean(*value, key);
    return std::nullopt;
}
std::optional<std::vector<std::string>> optionalStrings(const JSON& j, const char* key) {
    if (auto* value = optional(j, key))
        return strings(*value, key);
    return std::nullopt;
}
// An absent member and an empty list stay distinct: the first gives nullopt, the second an empty
// set.
std::optional<std::set<std::string>> optionalStringSet(const JSON& j, const char* key) {
    if (auto* value = optional(j, key)) {
        auto list = strings(*value, key);
        return std::set<std::string>(list.begin(), list.end());
    }
    return std::nullopt;
}

// Counts matches over all members, so the result does not depend on their order. With the cases
// "a" and "b", {"x":1,"b":{}} answers index 1, while {"a":{},"b":{}} counts two and throws. The
// names in cases must differ, since a repeated one would be counted twice. The returned pointer
// leads into j.
std::pair<std::size_t, const JSON*> singleCase(const JSON& j, const std::vector<std::string>& cases) {
    if (!j.is_object())
        throw DecodingError(DecodingError::Code::typeMismatch, "Expected to decode a keyed container");
    std::size_t found = 0;
    const JSON* value = nullptr;
    int count = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (it.key() == cases[i]) {
                ++count;
                found = i;
                value = &it.value();
            }
        }
    }
    if (count != 1)
        throw DecodingError(DecodingError::Code::typeMismatch, invalidNumberOfKeys);
    // A count of one guarantees that value is set. A case whose payload is null or a plain value
    // was counted above and is refused here.
    if (!value->is_object())
        mismatch(cases[found].c_str(), "a keyed container");
    return {found, value};
}

std::string freshUuid() {
    return Platform::UUID().uuidString();
}

JSON stringArray(const std::set<std::string>& values) {
    // Starting from an explicit array makes an empty set come out as [] and not null, which the
    // required readers would reject. The set's ordering makes equal sets give equal arrays.
    JSON out = JSON::array();
    for (const auto& v : values)
        out.push_back(v);
    return out;
}

JSON int64Array(const std::set<std::int64_t>& values) {
    JSON out = JSON::array();
    for (auto v : values)
        out.push_back(v);
    return out;
}

} // namespace SourceIngestion::MessageFields
