#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Adjustments/AdjustmentProtocols.h"

namespace CatalogKit {

class LevelsDevelopmentAdjustment : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    // An input level and the output level it maps to.
    struct Level {
        double src = 0;
        double dest = 0;
        friend bool operator==(const Level&, const Level&) = default;
    };
    struct Channel {
        Level low{0, 0};
        Level shadow{0.25, 0.25};
        Level mid{0.5, 0.5};
        Level highlight{0.75, 0.75};
        Level high{1, 1};
        static Channel identity() { return {}; }
        std::string description() const;
        friend bool operator==(const Channel&, const Channel&) = default;
    };

    explicit LevelsDevelopmentAdjustment(CatalogType model);

    const CatalogType& model() const override { return model_; }
    void setModel(CatalogType model) { model_ = std::move(model); }
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override;
    std::string description() const override;

    Channel redChannel;
    Channel greenChannel;
    Channel blueChannel;
    Channel luminanceChannel;

private:
    bool isEnabled_ = false;
    CatalogType model_;
};

class LocalDevelopmentAdjustment : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    explicit LocalDevelopmentAdjustment(CatalogType model) : model_(std::move(model)) {}
    const CatalogType& model() const override { return model_; }
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override { return hasActiveAdjustments; }
    std::string description() const override;

    bool hasActiveAdjustments = false;

private:
    bool isEnabled_ = false;
    CatalogType model_;
};

// The records that count local corrections, with the words of their texts.
class CountedCorrections : public ConvertibleAdjustment, public AdjustmentGroup {
public:
    const CatalogType& model() const override { return model_; }
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }

protected:
    CountedCorrections(CatalogType model) : model_(std::move(model)) {}
    std::string text(const char* title, const char* countName, std::int64_t count) const;

private:
    bool isEnabled_ = false;
    CatalogType model_;
};

class RedEyeDevelopmentAdjustment : public CountedCorrections {
public:
    explicit RedEyeDevelopmentAdjustment(CatalogType model) : CountedCorrections(std::move(model)) {}
    bool isModified() const override { return spotCount > 0; }
    std::string description() const override { return text("Red-Eyes", "spots", spotCount); }
    std::int64_t spotCount = 0;
};

class GradientBasedCorrections : public CountedCorrections {
public:
    explicit GradientBasedCorrections(CatalogType model) : CountedCorrections(std::move(model)) {}
    bool isModified() const override { return gradientCount > 0; }
    std::string description() const override {
        return text("GradientAdjustments", "gradients", gradientCount);
    }
    std::int64_t gradientCount = 0;
};

class CircularGradientBasedCorrections : public CountedCorrections {
public:
    explicit CircularGradientBasedCorrections(CatalogType model) : CountedCorrections(std::move(model)) {}
    bool isModified() const override { return gradientCount > 0; }
    std::string description() const override {
        return text("CircularGradientAdjustments", "gradients", gradientCount);
    }
    std::int64_t gradientCount = 0;
};

class PaintBasedCorrections : public CountedCorrections {
public:
    explicit PaintBasedCorrections(CatalogType model) : CountedCorrections(std::move(model)) {}
    bool isModified() const override { return areaCount > 0; }
    std::string description() const override {
        return text("PaintDevelopmentAdjustment", "areas", areaCount);
    }
    std::int64_t areaCount = 0;
};

struct RawDecodeAdjustment {
    double contrastAmount = 0;
    double boostAmount = 0;
    // The amounts are not shown.
    std::string description() const { return "Raw Decode Settings:\n"; }
};

enum class VignettingType {
    Exposure,
    Gamma,
    HighlightPriority,
    ColorPriority,
    PaintOverlay,
    Circular,
    CircularOnCrop,
    EllipticOnCrop,
    AppDefault,
};
namespace VignettingTypes {
const std::vector<VignettingType>& allCases();
std::string rawValue(VignettingType type);
// Exact match of the case name only.
std::optional<VignettingType> fromRawValue(const std::string& text);
} // namespace VignettingTypes

class CreativeVignetting : public AdjustmentGroup {
public:
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override { return amount && *amount != 0; }
    std::string description() const;

    std::optional<double> amount;
    std::optional<double> midpoint;
    std::optional<double> feather;
    std::optional<double> roundness;
    std::optional<double> highlights;
    VignettingType type = VignettingType::AppDefault;

private:
    bool isEnabled_ = false;
};

class Devignetting : public AdjustmentGroup {
public:
    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override { return amount && *amount != 0; }

    std::optional<double> amount;
    std::optional<double> midpoint;

private:
    bool isEnabled_ = false;
};

} // namespace CatalogKit
