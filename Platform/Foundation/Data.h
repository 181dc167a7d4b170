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

// Lowercase hexadecimal text of the bytes.
std::string hexString(const Data& data);
// Parses hexadecimal text (either case); throws QuilloError on bad input.
Data dataFromHex(std::string_view hex);

// Standard base64 with padding.
std::string base64Encoded(const Data& data);
// Decodes standard or URL-safe base64, padding optional; throws QuilloError.
Data base64Decoded(std::string_view text);

} // namespace Platform
