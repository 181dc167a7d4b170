/*
 * Converts RGB colours to and from bytes, hex text, HSV, HSL, CGColor and JSON, and leads on to
 * XYZ, Lab and LCH, each reached through the one before. Components stay unclamped doubles with 1
 * as full intensity. Hue units differ by direction: hsv() returns turns, while fromHSV and fromHSL
 * take degrees, so a hue must be multiplied by 360 before it goes back in. Text that cannot be
 * parsed gives an empty optional, whereas bad JSON throws.
 */
#include "Core/Color/RGBColor.h"
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Core/Color/CIEColors.h"

namespace Core {

RGB_Color RGB_Color::fromBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    return RGB_Color(red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0);
}

std::optional<RGB_Color> RGB_Color::make(const std::optional<std::string>& hexString) {
    if (!hexString)
        return std::nullopt;
    auto color = ColorText::colorFromHexString(*hexString, 1.0);
    if (!color)
        return std::nullopt;
    return RGB_Color(color->components[0], color->components[1], color->components[2], 1.0);
}

// Index 3 is read as alpha, so a colour with fewer than four components, such as grey plus alpha,
// gives none.
std::optional<RGB_Color> RGB_Color::make(const CGColor& cgColor) {
    if (cgColor.components.size() < 4)
        return std::nullopt;
    return RGB_Color(cgColor.components[0], cgColor.components[1], cgColor.components[2],
                     cgColor.components[3]);
}

CGColor RGB_Color::cgColor() const {
    return CGColor{CGColorSpace::named(CGColorSpace::sRGB), {r, g, b, alpha}};
}

std::string RGB_Color::hexString(double red, double green, double blue) {
    // Rounds to the nearest step, so 0.5 becomes 127.5, then 128, printed as 80. Nothing is
    // clamped: 2.0 gives 510 and prints three digits, 1FE, which is why the buffer is much larger
    // than seven characters.
    auto component = [](double v) { return long(std::lround(float(v * 255.0))); };
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "#%02lX%02lX%02lX", component(red), component(green),
                  component(blue));
    return buffer;
}

std::string RGB_Color::description() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "RGBColor [%s] r=%.3f, g=%.3f, b=%.3f, alpha=%.3f",
                  hexString(r, g, b).c_str(), r, g, b, alpha);
    return buffer;
}

std::tuple<double, double, double> RGB_Color::hsv() const {
    double v = (r > g && r > b) ? r : (g > b ? g : b);
    double s, d;
    if (v == 0) {
        s = 0;
        // Stands in for a zero divisor. The differences divided by it are zero for black and
        // greys, so their hue comes out as 0.
        d = 0.00001;
    } else {
        double m = (r < g && r < b) ? r : (g < b ? g : b);
        s = (v - m) / v;
        d = s == 0 ? 0.00001 : v - m;
    }
    double h;
    // On a tie the first match wins, and the formulas agree: for r = g = 1, b = 0 both give 1, a
    // sixth of a turn. The last branch is reached only when v is NaN.
    if (r == v)
        h = (g - b) / d;
    else if (g == v)
        h = (b - r) / d + 2;
    else if (b == v)
        h = (r - g) / d + 4;
    else
        h = (g - b) / d;
    // Adding 1000 before taking the fraction wraps negative hues into 0 to 1. For (1, 0, 0.5), h
    // is -0.5, the sum is about 999.9167, and the result is 0.9167 turns.
    double scaled = h / 6 + 1000;
    return {scaled - std::floor(scaled), s, v};
}

RGB_Color RGB_Color::fromHSV(double h, double s, double v) {
    // Grey needs no hue, and returning here keeps an undefined (NaN) one away from the cast to int
    // below.
    if (s == 0)
        return RGB_Color(v, v, v, 1);
    // Splits the hue into 60-degree sectors; 360 and above count as 0 and are not wrapped. For h =
    // 210, s = 0.5, v = 0.8: hp = 3.5, i = 3, f = 0.5, p = 0.4, q = 0.6, giving (0.4, 0.6, 0.8).
    double hp = h >= 360 ? 0 : h / 60;
    double i = std::floor(hp), f = hp - i;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (int(i)) {
    case 0:
        return RGB_Color(v, t, p, 1);
    case 1:
        return RGB_Color(q, v, p, 1);
    case 2:
        return RGB_Color(p, v, t, 1);
    case 3:
        return RGB_Color(p, q, v, 1);
    case 4:
        return RGB_Color(t, p, v, 1);
    default:
        return RGB_Color(v, p, q, 1);
    }
}

RGB_Color RGB_Color::fromHSL(double h, double s, double l) {
    auto [hh, ss, vv] = ColorUtils::hslToHsv(h, s, l);
    return fromHSV(hh, ss, vv);
}

XYZColor RGB_Color::toXYZ() const {
    return XYZColor::fromRGB(*this);
}
LABColor RGB_Color::toLAB() const {
    return toXYZ().toLAB();
}
LCHColor RGB_Color::toLCH() const {
    return toLAB().toLCH();
}

void to_json(nlohmann::json& j, const RGB_Color& c) {
    j = nlohmann::ordered_json{{"r", c.r}, {"g", c.g}, {"b", c.b}, {"alpha", c.alpha}};
}

// All four keys are required; at() throws when one is absent. The values are read before the
// assignment, so a failure leaves c as it was.
void from_json(const nlohmann::json& j, RGB_Color& c) {
    auto number = [&](const char* key) {
        const auto& v = j.at(key);
        if (!v.is_number())
            throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not a number", &j);
        return v.get<double>();
    };
    c = RGB_Color(number("r"), number("g"), number("b"), number("alpha"));
}

namespace ColorUtils {

std::tuple<double, double, double> hsvToHsl(double h, double s, double v) {
    // w is twice the lightness. For s = 0.5, v = 0.8: w = 1.2, the divisor is 0.8, and the result
    // is saturation 0.5, lightness 0.6. The divisor is zero for black and for white.
    double w = (2 - s) * v;
    double divisor = w <= 1 ? w : 2 - w;
    return {h, divisor == 0 ? 0.0 : s * v / divisor, w / 2};
}

std::tuple<double, double, double> hslToHsv(double h, double s, double l) {
    double t = 2 * l;
    double u = s * (t <= 1 ? t : 2 - t);
    double value = (t + u) / 2;
    return {h, (t + u) == 0 ? 0.0 : 2 * u / (t + u), value};
}

} // namespace ColorUtils

namespace ColorText {

std::optional<CGColor> colorFromHexString(const std::string& text, double alpha) {
    std::size_t i = 0;
    // The cast matters because isspace is undefined for negative char values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i >= text.size() || text[i] != '#')
        return std::nullopt;
    ++i;
    std::size_t start = i;
    std::uint64_t v = 0;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
        int digit = std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0'
                                                                      : std::tolower(text[i]) - 'a' + 10;
        // Takes the whole run of hex digits, but only the lowest 24 bits are used below. Fewer
        // than six digits therefore fill from the blue end: "#FF" is pure blue.
        v = (v << 4) | std::uint64_t(digit);
        ++i;
    }
    if (i == start)
        return std::nullopt;
    return CGColor{CGColorSpace::named(CGColorSpace::sRGB),
                   {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha}};
}

std::optional<CGColor> colorFromCalibratedRGBString(const std::string& text) {
    static const std::string prefix = "NSCalibratedRGBColorSpace";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const char* p = text.c_str() + prefix.size();
    double v[4];
    for (double& component : v) {
        char* end = nullptr;
        component = std::strtod(p, &end);
        // strtod skips leading whitespace itself and leaves end at p when it finds no number, so
        // fewer than four values give none.
        if (end == p)
            return std::nullopt;
        p = end;
    }
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p)
        return std::nullopt;
    return CGColor{CGColorSpace::named(CGColorSpace::sRGB), {v[0], v[1], v[2], v[3]}};
}

} // namespace ColorText

std::int64_t clampedInt(double x) {
    if (std::isnan(x) || std::isinf(x))
        return 0;
    if (x < -9223372036854775808.0)
        return INT64_MIN;
    // The upper test includes equality because 2^63 is one more than INT64_MAX and casting it
    // would be undefined; -2^63 is representable, so the lower test is strict.
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<std::int64_t>(x);
}

} // namespace Core
