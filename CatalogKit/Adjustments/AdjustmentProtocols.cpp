#include "CatalogKit/Adjustments/AdjustmentProtocols.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/DecodingError.h"

namespace CatalogKit {

std::optional<FlipType> FlipTypes::fromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<FlipType>(rawValue);
}

std::string FlipTypes::description(FlipType type) {
    switch (type) {
    case FlipType::noFlip:
        return "None";
    case FlipType::FlipHorizontal:
        return "Horizontal";
    case FlipType::FlipVertical:
        return "Vertical";
    case FlipType::FlipBoth:
        return "Both";
    }
    return "None";
}

namespace {
constexpr std::array<std::pair<DataOrigin, const char*>, 5> kOrigins{{
    {DataOrigin::unspecified, "unspecified"},
    {DataOrigin::originalOK, "original OK"},
    {DataOrigin::originalPartial, "original Partial"},
    {DataOrigin::conversionOK, "conversion OK"},
    {DataOrigin::conversionPartial, "conversion Partial"},
}};
} // namespace

std::string DataOrigins::rawValue(DataOrigin origin) {
    for (const auto& [value, text] : kOrigins)
        if (value == origin)
            return text;
    return "unspecified";
}

std::optional<DataOrigin> DataOrigins::fromRawValue(const std::string& rawValue) {
    for (const auto& [value, text] : kOrigins)
        if (rawValue == text)
            return value;
    return std::nullopt;
}

std::optional<AdjustmentConversionQuality>
AdjustmentConversionQualities::fromRawValue(std::int64_t rawValue) {
    if (rawValue < -1 || rawValue > 3)
        return std::nullopt;
    return static_cast<AdjustmentConversionQuality>(rawValue);
}

std::string AdjustmentConversionQualities::description(AdjustmentConversionQuality quality) {
    switch (quality) {
    case AdjustmentConversionQuality::unknown:
        return "Unknown";
    case AdjustmentConversionQuality::withLosses:
        return "With losses";
    case AdjustmentConversionQuality::approximate:
        return "Approximate";
    case AdjustmentConversionQuality::exact:
        return "Exact";
    case AdjustmentConversionQuality::original:
        return "Original";
    }
    return "Unknown";
}

namespace {
std::int64_t integerValue(const nlohmann::json& j, const char* type) {
    if (!j.is_number_integer())
        throw DecodingError(DecodingError::Code::typeMismatch, type, {},
                            std::string(type) + " is not an integer");
    return j.get<std::int64_t>();
}
[[noreturn]] void corrupted(const char* type, const nlohmann::json& j) {
    throw DecodingError(DecodingError::Code::dataCorrupted, type, {},
                        "Unknown " + std::string(type) + " " + j.dump());
}
} // namespace

void to_json(nlohmann::json& j, const FlipType& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, FlipType& value) {
    auto decoded = FlipTypes::fromRawValue(integerValue(j, "FlipType"));
    if (!decoded)
        corrupted("FlipType", j);
    value = *decoded;
}

void to_json(nlohmann::json& j, const DataOrigin& value) {
    j = DataOrigins::rawValue(value);
}
void from_json(const nlohmann::json& j, DataOrigin& value) {
    if (!j.is_string())
        throw DecodingError(DecodingError::Code::typeMismatch, "DataOrigin", {}, "DataOrigin is not a text");
    auto decoded = DataOrigins::fromRawValue(j.get<std::string>());
    if (!decoded)
        corrupted("DataOrigin", j);
    value = *decoded;
}

void to_json(nlohmann::json& j, const AdjustmentConversionQuality& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, AdjustmentConversionQuality& value) {
    auto decoded =
        AdjustmentConversionQualities::fromRawValue(integerValue(j, "AdjustmentConversionQuality"));
    if (!decoded)
        corrupted("AdjustmentConversionQuality", j);
    value = *decoded;
}

} // namespace CatalogKit
