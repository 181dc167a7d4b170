#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"
#include "CatalogKit/Adjustments/AdjustmentProtocols.h"

namespace CatalogKit {

class CropAdjustment : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    CropAdjustment(CatalogType model, bool isEnabled, bool isSyntheticFromRotation,
                   AdjustmentSize originalSize, AdjustmentSize newSize, AdjustmentPoint origin,
                   std::int64_t constraint);

    const CatalogType& model() const override { return model_; }
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    // A crop that only exists because of a rotation never counts.
    bool isModified() const override;
    std::string description() const override;

    AdjustmentRect cropRect() const { return {origin, newSize}; }
    // Exact original size, then each of the four rectangle values within the tolerance.
    bool matches(const std::optional<AdjustmentSize>& originalSize,
                 const std::optional<AdjustmentRect>& cropRect, double tolerance) const;

    bool isSyntheticFromRotation = false;
    AdjustmentSize originalSize;
    AdjustmentSize newSize;
    AdjustmentPoint origin;
    std::int64_t constraint = 0;

private:
    CatalogType model_;
    bool isEnabled_ = false;
};

class StraightenAdjustment : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    StraightenAdjustment(CatalogType model, bool isEnabled, double rotation);

    const CatalogType& model() const override { return model_; }
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override { return rotation != 0; }
    std::string description() const override;

    std::optional<double> activeRotation() const;
    AdjustmentRect rotatedBounds(const AdjustmentRect& rect) const;
    AdjustmentRect inscribedRect(const AdjustmentRect& rect) const;

    // Degrees, with the sign the source stores.
    double rotation = 0;

private:
    double radians() const;
    CatalogType model_;
    bool isEnabled_ = false;
};

class FlipAdjustment : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    FlipAdjustment(CatalogType model, bool isEnabled, FlipType type);

    const CatalogType& model() const override { return model_; }
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override { return type != FlipType::noFlip; }
    std::string description() const override { return FlipTypes::description(type); }

    FlipType type = FlipType::noFlip;

private:
    CatalogType model_;
    bool isEnabled_ = false;
};

} // namespace CatalogKit
