#include "CatalogKit/Adjustments/AdjustmentProtocols.h"

#include <array>
#include <utility>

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

std::optional<AdjustmentConversionQuality> AdjustmentConversionQualities::fromRawValue(std::int64_t rawValue) {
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

} // namespace CatalogKit
