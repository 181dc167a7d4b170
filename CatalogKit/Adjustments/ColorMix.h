#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogType.h"

namespace CatalogKit {

// The colour set a mix was made for; it only selects the description.
enum class ColorMixType : std::int64_t {
    RGBMix = 0,
    FullColorMix = 1,
    CaptureOneBWColorSensitivityMix = 2,
};
namespace ColorMixTypes {
std::optional<ColorMixType> fromRawValue(std::int64_t rawValue);
std::string description(ColorMixType type);
} // namespace ColorMixTypes

enum class ColorMixColor { red, orange, yellow, green, cyan, blue, purple, magenta };
namespace ColorMixColors {
const std::vector<ColorMixColor>& allCases();
std::string rawValue(ColorMixColor color);
std::optional<ColorMixColor> fromRawValue(const std::string& rawValue);
} // namespace ColorMixColors

// One value per hue band of a colour mixer, in the source's scale. Shared:
// the records that hold a mix hold the same object.
class ColorMix {
public:
    // All eight values 0, inactive.
    ColorMix(CatalogType source, ColorMixType type);
    // A full colour mix, active when any value is not 0.
    ColorMix(CatalogType source, double red, double orange, double yellow, double green, double cyan,
             double blue, double purple, double magenta);

    const CatalogType& source() const { return source_; }
    ColorMixType type() const { return type_; }
    double aquaValue() const { return cyanValue; }
    double value(ColorMixColor color) const;
    // Stores the value; a value other than 0 makes the mix active, 0 never clears it.
    void setValue(double value, ColorMixColor color);
    std::string description() const;

    double redValue = 0;
    double orangeValue = 0;
    double yellowValue = 0;
    double greenValue = 0;
    double blueValue = 0;
    double purpleValue = 0;
    double magentaValue = 0;
    double cyanValue = 0;
    bool isActive = false;

private:
    double& field(ColorMixColor color);
    CatalogType source_;
    ColorMixType type_;
};

// Apple Photos' black-and-white filter, which has no per-colour shape.
struct ApplePhotosColorMix {
    CatalogType source;
    double offsetTone = 0;
    double offsetGrain = 0;
    double offsetStrength = 0;
    double offetNeutralGamma = 0;
    double inputBlackAndWhite = 0;
    std::string description() const;
};

} // namespace CatalogKit
