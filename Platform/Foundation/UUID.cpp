#include "Platform/Foundation/UUID.h"

#include <random>

#include <nlohmann/json.hpp>
#include <sys/random.h>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/QuilloError.h"

namespace Platform {

namespace {
void fillRandom(std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        // getrandom is unavailable: fall back to the library's device.
        std::random_device rd;
        for (; got < n; ++got)
            out[got] = static_cast<std::uint8_t>(rd());
    }
}
} // namespace

UUID::UUID() : bytes_{} {
    fillRandom(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexDigitValue(text[i]), lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0xF]);
    }
    return out;
}

void to_json(nlohmann::json& j, const UUID& uuid) {
    j = uuid.uuidString();
}

void from_json(const nlohmann::json& j, UUID& uuid) {
    auto parsed = UUID::fromString(j.get<std::string>());
    if (!parsed)
        throw QuilloError("Invalid UUID string: " + j.get<std::string>());
    uuid = *parsed;
}

} // namespace Platform
