#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"
#include "CatalogKit/Adjustments/GeometryAdjustments.h"
#include "CatalogKit/Adjustments/LocalAdjustments.h"
#include "CatalogKit/Adjustments/PhotoDevelopmentAdjustment.h"

namespace CatalogKit {

// A version's edits as the source application made them. The readers give
// their own stacks; the derived tests below are shared by all.
class ImageAdjustmentStack {
public:
    virtual ~ImageAdjustmentStack() = default;

    virtual std::string description() const = 0;
    virtual std::string debugDescription() const = 0;

    virtual AdjustmentSize originalImageSize() const = 0;
    virtual bool originalImageIsRaw() const = 0;
    virtual bool hasNonSupportedAdjustments() const = 0;
    virtual void setHasNonSupportedAdjustments(bool value) = 0;
    virtual bool hasStandardAdjustmentsAppliedLocally() const = 0;
    virtual void setHasStandardAdjustmentsAppliedLocally(bool value) = 0;
    virtual bool hasNativeAdjustments() const = 0;
    virtual bool hasEnabledNativeAdjustments() const = 0;
    virtual std::int64_t originalImageRotation() const = 0;
    virtual std::int64_t combinedRotation() const = 0;
    virtual std::optional<CropAdjustment> cropAdjustment() const = 0;
    virtual std::optional<StraightenAdjustment> straightenAdjustment() const = 0;
    virtual std::optional<FlipAdjustment> flipAdjustment() const = 0;
    virtual std::optional<PhotoDevelopmentAdjustment> developAdjustment() const = 0;
    virtual std::optional<RedEyeDevelopmentAdjustment> redEyeAdjustment() const = 0;
    virtual std::optional<RawDecodeAdjustment> rawDecodeAdjustment() const = 0;
    virtual std::optional<GradientBasedCorrections> gradientBasedCorrections() const = 0;
    virtual std::optional<CircularGradientBasedCorrections> circularGradientBasedCorrections() const = 0;
    virtual std::optional<PaintBasedCorrections> paintBasedCorrections() const = 0;
    virtual std::optional<LocalDevelopmentAdjustment> localAdjustment() const = 0;
    virtual DataOrigin origin() const = 0;

    // Derived members.
    bool isCropped() const;
    bool hasDevelopAdjustments() const;
    bool hasLocalCorrections() const;
    bool hasAnyAdjustment() const;
    bool hasOnlyGeometryAdjustments() const;
    bool isRotated() const;
    std::int64_t relativeRotation() const;
    AdjustmentSize orientedOriginalImageSize() const;
    int originalQuarterTurns() const;
    // The crop in unit coordinates of the straightened image, turned by the
    // master's rotation; none without crop and straighten.
    std::optional<AdjustmentRect> normalizedCropRect() const;
};

// 0, 90, 180 and 270 degrees as quarter turns; none for any other angle.
std::optional<int> quarterTurns(std::int64_t degrees);

// The stack of versions whose catalog carries no adjustment data.
class EmptyImageAdjustmentStack : public ImageAdjustmentStack {
public:
    EmptyImageAdjustmentStack(AdjustmentSize originalImageSize, bool originalImageIsRaw,
                              bool hasNonSupportedAdjustments, bool hasStandardAdjustmentsAppliedLocally,
                              std::int64_t originalImageRotation, std::int64_t combinedRotation,
                              std::optional<CropAdjustment> cropAdjustment = std::nullopt,
                              std::optional<StraightenAdjustment> straightenAdjustment = std::nullopt,
                              std::optional<FlipAdjustment> flipAdjustment = std::nullopt);

    std::string description() const override { return "EmptyImageAdjustmentStack"; }
    std::string debugDescription() const override { return "EmptyImageAdjustmentStack"; }

    AdjustmentSize originalImageSize() const override { return originalImageSize_; }
    void setOriginalImageSize(AdjustmentSize value) { originalImageSize_ = value; }
    bool originalImageIsRaw() const override { return originalImageIsRaw_; }
    void setOriginalImageIsRaw(bool value) { originalImageIsRaw_ = value; }
    bool hasNonSupportedAdjustments() const override { return hasNonSupportedAdjustments_; }
    void setHasNonSupportedAdjustments(bool value) override { hasNonSupportedAdjustments_ = value; }
    bool hasStandardAdjustmentsAppliedLocally() const override {
        return hasStandardAdjustmentsAppliedLocally_;
    }
    void setHasStandardAdjustmentsAppliedLocally(bool value) override {
        hasStandardAdjustmentsAppliedLocally_ = value;
    }
    bool hasNativeAdjustments() const override { return false; }
    bool hasEnabledNativeAdjustments() const override { return false; }
    std::int64_t originalImageRotation() const override { return originalImageRotation_; }
    void setOriginalImageRotation(std::int64_t value) { originalImageRotation_ = value; }
    std::int64_t combinedRotation() const override { return combinedRotation_; }
    void setCombinedRotation(std::int64_t value) { combinedRotation_ = value; }
    std::optional<CropAdjustment> cropAdjustment() const override { return cropAdjustment_; }
    void setCropAdjustment(std::optional<CropAdjustment> value) { cropAdjustment_ = std::move(value); }
    std::optional<StraightenAdjustment> straightenAdjustment() const override {
        return straightenAdjustment_;
    }
    void setStraightenAdjustment(std::optional<StraightenAdjustment> value) {
        straightenAdjustment_ = std::move(value);
    }
    std::optional<FlipAdjustment> flipAdjustment() const override { return flipAdjustment_; }
    void setFlipAdjustment(std::optional<FlipAdjustment> value) { flipAdjustment_ = std::move(value); }
    std::optional<PhotoDevelopmentAdjustment> developAdjustment() const override { return std::nullopt; }
    std::optional<RedEyeDevelopmentAdjustment> redEyeAdjustment() const override { return std::nullopt; }
    std::optional<RawDecodeAdjustment> rawDecodeAdjustment() const override { return std::nullopt; }
    std::optional<GradientBasedCorrections> gradientBasedCorrections() const override { return std::nullopt; }
    std::optional<CircularGradientBasedCorrections> circularGradientBasedCorrections() const override {
        return std::nullopt;
    }
    std::optional<PaintBasedCorrections> paintBasedCorrections() const override { return std::nullopt; }
    std::optional<LocalDevelopmentAdjustment> localAdjustment() const override { return std::nullopt; }
    DataOrigin origin() const override { return DataOrigin::unspecified; }

private:
    AdjustmentSize originalImageSize_;
    bool originalImageIsRaw_ = false;
    bool hasNonSupportedAdjustments_ = false;
    bool hasStandardAdjustmentsAppliedLocally_ = false;
    std::int64_t originalImageRotation_ = 0;
    std::int64_t combinedRotation_ = 0;
    std::optional<CropAdjustment> cropAdjustment_;
    std::optional<StraightenAdjustment> straightenAdjustment_;
    std::optional<FlipAdjustment> flipAdjustment_;
};

} // namespace CatalogKit
