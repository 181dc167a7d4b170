#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogType.h"

namespace CatalogKit {

// An adjustment whose numbers use the value scales of one catalog kind.
class ImageAdjustment {
public:
    virtual ~ImageAdjustment() = default;
    virtual const CatalogType& model() const = 0;
};

// The adjustments that catalog conversion translates.
class ConvertibleAdjustment : public ImageAdjustment {
public:
    virtual std::string description() const = 0;
};

// A group of settings that the source application switches on or off.
class AdjustmentGroup {
public:
    virtual ~AdjustmentGroup() = default;
    virtual bool isEnabled() const = 0;
    virtual bool isModified() const = 0;
};

enum class FlipType : std::int64_t {
    noFlip = 0,
    FlipHorizontal = 1,
    FlipVertical = 2,
    FlipBoth = 3,
};
namespace FlipTypes {
std::optional<FlipType> fromRawValue(std::int64_t rawValue);
std::string description(FlipType type);
} // namespace FlipTypes

// Where adjustment data came from and whether it is complete.
enum class DataOrigin {
    unspecified,
    originalOK,
    originalPartial,
    conversionOK,
    conversionPartial,
};
namespace DataOrigins {
std::string rawValue(DataOrigin origin);
std::optional<DataOrigin> fromRawValue(const std::string& rawValue);
} // namespace DataOrigins

// How faithfully a converted version reproduces its source; ordered by raw value.
enum class AdjustmentConversionQuality : std::int64_t {
    unknown = -1,
    withLosses = 0,
    approximate = 1,
    exact = 2,
    original = 3,
};
namespace AdjustmentConversionQualities {
std::optional<AdjustmentConversionQuality> fromRawValue(std::int64_t rawValue);
std::string description(AdjustmentConversionQuality quality);
} // namespace AdjustmentConversionQualities

// Coded as the integer raw value (FlipType, AdjustmentConversionQuality) or
// the text raw value (DataOrigin); decoding anything else fails.
void to_json(nlohmann::json& j, const FlipType& value);
void from_json(const nlohmann::json& j, FlipType& value);
void to_json(nlohmann::json& j, const DataOrigin& value);
void from_json(const nlohmann::json& j, DataOrigin& value);
void to_json(nlohmann::json& j, const AdjustmentConversionQuality& value);
void from_json(const nlohmann::json& j, AdjustmentConversionQuality& value);

// Whether a white-balance change is relative to the camera's or absolute.
enum class WBAdjustmentType { incremental, absolute };

} // namespace CatalogKit
