#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Platform {

// A 16-byte identifier. Its text is the uppercase 8-4-4-4-12 form; parsing
// accepts either case.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random (version 4) identifier.
    UUID();
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Parses the 8-4-4-4-12 text; empty when the text is not one.
    static std::optional<UUID> fromString(std::string_view text);
    // The all-zero identifier.
    static constexpr UUID nil() { return UUID(Bytes{}); }

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;

private:
    Bytes bytes_;
};

void to_json(nlohmann::json& j, const UUID& uuid);
// Throws nlohmann::json::type_error / QuilloError on a value that is not a UUID text.
void from_json(const nlohmann::json& j, UUID& uuid);

} // namespace Platform

template <> struct std::hash<Platform::UUID> {
    std::size_t operator()(const Platform::UUID& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
