#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Adjustments/AdjustmentProtocols.h"
#include "CatalogKit/Adjustments/ColorMix.h"
#include "CatalogKit/Adjustments/DGControlPoint.h"
#include "CatalogKit/Adjustments/LocalAdjustments.h"
#include "CatalogKit/Adjustments/WhiteBalance.h"

namespace pugi {
class xml_document;
}

namespace CatalogKit {

// A group whose switch is a stored flag.
class StoredAdjustmentGroup : public AdjustmentGroup {
public:
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }

protected:
    explicit StoredAdjustmentGroup(bool isEnabled = false) : isEnabled_(isEnabled) {}
    bool isEnabled_;
};

// Hue, saturation and luminance shifts of one tonal zone.
struct HSLCorrection {
    std::int64_t hue = 0;
    std::int64_t saturation = 0;
    std::int64_t luminance = 0;
    std::string description() const;
    friend bool operator==(const HSLCorrection&, const HSLCorrection&) = default;
};

// The application-neutral record of a version's global develop settings,
// in the scales of the catalog kind `model`.
class PhotoDevelopmentAdjustment : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    using WB = PhotoDevelopmentAdjustmentWB;
    using CameraWB = PhotoDevelopmentAdjustmentCameraWB;

    struct Light : StoredAdjustmentGroup {
        Light() : StoredAdjustmentGroup(true) {}
        bool isModified() const override;
        bool hasTonalRangeValues() const;
        bool hasWhitesOrBlacks() const;
        std::string shortDescription() const;
        std::string description() const;
        std::optional<double> exposure, whites, blacks, brightness, contrast, highlights, midcontrast,
            shadows;
    };

    struct Color : StoredAdjustmentGroup {
        Color() : StoredAdjustmentGroup(true) {}
        bool isModified() const override;
        bool hasColorChanges() const;
        std::string summary() const;
        std::string shortDescription() const;
        std::optional<double> saturation, vibrance;
        WB wb;
    };

    struct Details : StoredAdjustmentGroup {
        bool isModified() const override;
        std::string description() const;
        std::optional<double> sharpening, sharpeningRadius, sharpeningDetail, noiseReductionAmount,
            noiseReductionRadius, noiseReductionDetail;
        bool isDefaultSharpeningForApp = false;
    };

    struct Structure : StoredAdjustmentGroup {
        bool isModified() const override;
        std::string description() const;
        std::optional<double> definition;
    };

    struct Effects : StoredAdjustmentGroup {
        bool isModified() const override;
        std::string description() const;
        std::optional<double> clarity, dehaze, texture;
    };

    struct Curves : StoredAdjustmentGroup {
        bool isModified() const override;
        bool isRGBCurveModified() const;
        bool isRedCurveModified() const;
        bool isGreenCurveModified() const;
        bool isBlueCurveModified() const;
        bool isLumaCurveModified() const;
        // Exactly the two points (0, 0) and (1, 1).
        static bool isIdentityCurve(const ControlPoints& points);
        bool isSimilar(const std::optional<Curves>& other, double tolerance) const;
        std::string description() const;
        std::optional<ControlPoints> rgbCurve, redCurve, greenCurve, blueCurve, lumaCurve;
    };

    struct BWChannelMixer : StoredAdjustmentGroup {
        bool isModified() const override;
        std::string shortDescription() const;
        std::string description() const;
        std::shared_ptr<ColorMix> bwColorMix;
        std::shared_ptr<ColorMix> altColorMix;
        std::optional<ApplePhotosColorMix> applePhotoColorMix;
    };

    struct HSLChannelMixer : StoredAdjustmentGroup {
        bool isModified() const override;
        std::string shortDescription() const;
        std::shared_ptr<ColorMix> hueReference;
        std::shared_ptr<ColorMix> hueColorMix;
        std::shared_ptr<ColorMix> saturationColorMix;
        std::shared_ptr<ColorMix> lightnessColorMix;
        std::optional<double> smoothness;
    };

    struct ColorGrading : StoredAdjustmentGroup {
        ColorGrading() = default;
        // Enabled; an absent zone becomes (0, 0, 0).
        ColorGrading(std::optional<HSLCorrection> highlights, std::optional<HSLCorrection> midTones,
                     std::optional<HSLCorrection> shadows, std::optional<HSLCorrection> global);
        bool isModified() const override;
        std::string shortDescription() const;
        HSLCorrection highlights, midTones, shadows, global;
    };

    explicit PhotoDevelopmentAdjustment(CatalogType model);
    // A Lightroom Classic develop preset, parsed as XML with prefixed names
    // taken literally. Always gives a record; unreadable values stay absent.
    static std::optional<PhotoDevelopmentAdjustment> makeWithXmpPreset(const pugi::xml_document& xmpPreset);

    const CatalogType& model() const override { return model_; }
    void setModel(CatalogType model) { model_ = std::move(model); }
    // Some group that counts for the kind is switched on.
    bool isEnabled() const override;
    // A preset is applied, or some group that counts for the kind changes the image.
    bool isModified() const override;
    std::string description() const override;

    // The groups that count for the record's kind, in order; they point into the record.
    std::vector<const AdjustmentGroup*> adjustmentGroups() const;

    std::optional<std::string> presetName;
    std::optional<std::string> presetCollection;
    std::optional<std::string> presetGroup;
    Light light;
    Color color;
    CameraWB cameraWB;
    Details details;
    Structure structure;
    Effects effects;
    Curves curves;
    BWChannelMixer bwChannelMixer;
    HSLChannelMixer hslChannelMixer;
    std::optional<ColorGrading> colorGrading;
    std::optional<LevelsDevelopmentAdjustment> levels;
    std::optional<CreativeVignetting> vignetting;
    std::optional<Devignetting> devignetting;

private:
    CatalogType model_;
};

} // namespace CatalogKit
