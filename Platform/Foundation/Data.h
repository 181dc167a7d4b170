#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

using Data = std::vector<std::uint8_t>;

inline Data dataFromString(std::string_view text) {
    return Data(text.begin(), text.end());
}
inline std::string stringFromData(const Data& data) {
    return std::string(data.begin(), data.end());
}

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Lowercase hexadecimal text of the bytes.
std::string hexString(const Data& data);
// Parses hexadecimal text (either case); throws QuilloError on bad input.
Data dataFromHex(std::string_view hex);

// Standard base64 with padding.
std::string base64Encoded(const Data& data);
// Decodes standard or URL-safe base64, padding optional; throws QuilloError.
Data base64Decoded(std::string_view text);

} // namespace Platform
