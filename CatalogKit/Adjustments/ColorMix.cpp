#include "CatalogKit/Adjustments/ColorMix.h"

#include <utility>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"

namespace CatalogKit {

std::optional<ColorMixType> ColorMixTypes::fromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<ColorMixType>(rawValue);
}

std::string ColorMixTypes::description(ColorMixType type) {
    switch (type) {
    case ColorMixType::RGBMix:
        return "RGB";
    case ColorMixType::FullColorMix:
        return "ROYGABPM";
    case ColorMixType::CaptureOneBWColorSensitivityMix:
        return "COBWCSM";
    }
    return "RGB";
}

const std::vector<ColorMixColor>& ColorMixColors::allCases() {
    static const std::vector<ColorMixColor> all{
        ColorMixColor::red,  ColorMixColor::orange, ColorMixColor::yellow, ColorMixColor::green,
        ColorMixColor::cyan, ColorMixColor::blue,   ColorMixColor::purple, ColorMixColor::magenta};
    return all;
}

std::string ColorMixColors::rawValue(ColorMixColor color) {
    switch (color) {
    case ColorMixColor::red:
        return "red";
    case ColorMixColor::orange:
        return "orange";
    case ColorMixColor::yellow:
        return "yellow";
    case ColorMixColor::green:
        return "green";
    case ColorMixColor::cyan:
        return "cyan";
    case ColorMixColor::blue:
        return "blue";
    case ColorMixColor::purple:
        return "purple";
    case ColorMixColor::magenta:
        return "magenta";
    }
    return "red";
}

std::optional<ColorMixColor> ColorMixColors::fromRawValue(const std::string& text) {
    for (auto color : allCases())
        if (rawValue(color) == text)
            return color;
    return std::nullopt;
}

ColorMix::ColorMix(CatalogType source, ColorMixType type) : source_(std::move(source)), type_(type) {}

ColorMix::ColorMix(CatalogType source, double red, double orange, double yellow, double green, double cyan,
                   double blue, double purple, double magenta)
    : redValue(red), orangeValue(orange), yellowValue(yellow), greenValue(green), blueValue(blue),
      purpleValue(purple), magentaValue(magenta), cyanValue(cyan), source_(std::move(source)),
      type_(ColorMixType::FullColorMix) {
    for (double v : {red, orange, yellow, green, cyan, blue, purple, magenta})
        if (v != 0)
            isActive = true;
}

double& ColorMix::field(ColorMixColor color) {
    switch (color) {
    case ColorMixColor::red:
        return redValue;
    case ColorMixColor::orange:
        return orangeValue;
    case ColorMixColor::yellow:
        return yellowValue;
    case ColorMixColor::green:
        return greenValue;
    case ColorMixColor::cyan:
        return cyanValue;
    case ColorMixColor::blue:
        return blueValue;
    case ColorMixColor::purple:
        return purpleValue;
    case ColorMixColor::magenta:
        return magentaValue;
    }
    return redValue;
}

double ColorMix::value(ColorMixColor color) const {
    return const_cast<ColorMix*>(this)->field(color);
}

void ColorMix::setValue(double value, ColorMixColor color) {
    field(color) = value;
    if (value != 0)
        isActive = true;
}

std::string ColorMix::description() const {
    std::string text = "Source:" + source_.name() + " Type:" + ColorMixTypes::description(type_);
    auto add = [&text](const char* label, double value) {
        text += std::string(" ") + label + "=" + doubleText(value);
    };
    switch (type_) {
    case ColorMixType::RGBMix:
        add("R", redValue);
        add("G", greenValue);
        add("B", blueValue);
        break;
    case ColorMixType::FullColorMix:
        add("R", redValue);
        add("O", orangeValue);
        add("Y", yellowValue);
        add("G", greenValue);
        add("C", cyanValue);
        add("B", blueValue);
        add("P", purpleValue);
        add("M", magentaValue);
        break;
    case ColorMixType::CaptureOneBWColorSensitivityMix:
        add("R", redValue);
        add("G", greenValue);
        add("B", blueValue);
        add("C", cyanValue);
        add("M", magentaValue);
        add("Y", yellowValue);
        break;
    }
    return text;
}

std::string ApplePhotosColorMix::description() const {
    return "Source:" + source.name() + " Color:" + doubleText(inputBlackAndWhite) +
           " Tone:" + doubleText(offsetTone) + " Strength:" + doubleText(offsetStrength) +
           " Gamma:" + doubleText(offetNeutralGamma) + " Grain:" + doubleText(offsetGrain);
}

} // namespace CatalogKit
