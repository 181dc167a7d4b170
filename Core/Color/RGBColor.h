#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "Core/Image/CGImage.h"

namespace Core {

struct XYZColor;
struct LABColor;
struct LCHColor;

// Red, green, blue and opacity as doubles, never clamped.
struct RGB_Color {
    double r = 0, g = 0, b = 0, alpha = 1;

    RGB_Color() = default;
    RGB_Color(double r, double g, double b, double alpha) : r(r), g(g), b(b), alpha(alpha) {}
    static RGB_Color fromBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t alpha = 255);
    static std::optional<RGB_Color> make(const std::optional<std::string>& hexString);
    static std::optional<RGB_Color> make(const CGColor& cgColor);

    CGColor cgColor() const;
    static std::string hexString(double red, double green, double blue);
    std::string description() const;
    // (hue in turns, saturation, value).
    std::tuple<double, double, double> hsv() const;
    static RGB_Color fromHSV(double hue, double saturation, double value);
    static RGB_Color fromHSL(double hue, double saturation, double lightness);

    XYZColor toXYZ() const;
    LABColor toLAB() const;
    LCHColor toLCH() const;

    friend bool operator==(const RGB_Color&, const RGB_Color&) = default;
};

void to_json(nlohmann::json& j, const RGB_Color& c);
void from_json(const nlohmann::json& j, RGB_Color& c);

namespace ColorUtils {
// Where a divisor would be zero the saturation is 0.
std::tuple<double, double, double> hsvToHsl(double hue, double saturation, double value);
std::tuple<double, double, double> hslToHsv(double hue, double saturation, double lightness);
} // namespace ColorUtils

// Colours read from text.
namespace ColorText {
// "#RRGGBB" (leading whitespace skipped, trailing characters ignored).
std::optional<CGColor> colorFromHexString(const std::string& hexString, double alpha);
// "NSCalibratedRGBColorSpace r g b a".
std::optional<CGColor> colorFromCalibratedRGBString(const std::string& text);
} // namespace ColorText

// Never fails: truncates toward zero, saturates at the ends, 0 for NaN and infinities.
std::int64_t clampedInt(double value);

} // namespace Core
