#include "CoreMediaIO/Video/ByteReaders.h"

namespace CoreMediaIO {

bool hasBytes(const Platform::Data& data, std::string_view ascii, std::size_t at) {
    if (at > data.size() || ascii.size() > data.size() - at)
        return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (data[at + i] != static_cast<std::uint8_t>(ascii[i]))
            return false;
    return true;
}

std::optional<std::string> asciiText(const Platform::Data& data, std::size_t at) {
    if (at > data.size() || data.size() - at < 4)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = data[at + i];
        if (byte > 0x7F)
            return std::nullopt;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::uint32_t bigEndianUInt32(const Platform::Data& data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | data[at + i];
    return value;
}

std::uint64_t bigEndianUInt64(const Platform::Data& data, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = (value << 8) | data[at + i];
    return value;
}

} // namespace CoreMediaIO
