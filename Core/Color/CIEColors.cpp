#include "Core/Color/CIEColors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Core/Color/RGBColor.h"

namespace Core {
namespace {

constexpr double kDegrees = 57.29577951308232;

double linearise(double c) {
    double a = std::fabs(c);
    double lin = a > 0.04045 ? std::pow((a + 0.055) / 1.055, 2.4) : a / 12.92;
    return c > 0 ? lin : -lin;
}

double delinearise(double c) {
    double a = std::fabs(c);
    double enc = a > 0.0031308 ? 1.055 * std::pow(a, 1 / 2.4) - 0.055 : 12.92 * a;
    return c > 0 ? enc : -enc;
}

double labF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787036 * t + 0.137931;
}
double labFInverse(double f) {
    double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 0.137931) / 7.787036;
}

} // namespace

std::string shortestDecimal(double value) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, r.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

XYZColor XYZColor::fromSimd(std::array<float, 3> v) {
    return XYZColor(v[0], v[1], v[2], 1, false);
}

XYZColor XYZColor::reciprocalOf(std::array<float, 3> v) {
    return XYZColor(1.0f / v[0], 1.0f / v[1], 1.0f / v[2], 1, false);
}

std::optional<XYZColor> XYZColor::fromValues(const std::vector<float>& values) {
    if (values.size() != 3)
        return std::nullopt;
    return XYZColor(values[0], values[1], values[2], 1, false);
}

std::optional<XYZColor> XYZColor::fromUVPrime(std::optional<double> u, std::optional<double> v) {
    if (!u || !v || *v == 0)
        return std::nullopt;
    return XYZColor(9 * *u / (4 * *v), 1, (12 - 3 * *u - 20 * *v) / (4 * *v), 1, false);
}

std::optional<XYZColor> XYZColor::fromUV(std::optional<double> u, std::optional<double> v) {
    if (!u || !v)
        return std::nullopt;
    return fromUVPrime(u, 1.5 * *v);
}

XYZColor XYZColor::fromRGB(const RGB_Color& c) {
    double R = linearise(c.r), G = linearise(c.g), B = linearise(c.b);
    return XYZColor(0.4124564 * R + 0.3575761 * G + 0.1804375 * B,
                    0.2126729 * R + 0.7151522 * G + 0.0721750 * B,
                    0.0193339 * R + 0.1191920 * G + 0.9503041 * B, c.alpha, false);
}

XYZColor XYZColor::toScaled() const {
    if (_scaled)
        return *this;
    return XYZColor(_X * 100, _Y * 100, _Z * 100, _alpha, true);
}

XYZColor XYZColor::toNormalized() const {
    if (!_scaled)
        return *this;
    return XYZColor(_X / 100, _Y / 100, _Z / 100, _alpha, false);
}

bool XYZColor::isBlack() const {
    return std::fabs(_X) < 1e-20 && std::fabs(_Y) < 1e-20 && std::fabs(_Z) < 1e-20;
}

XYZColor XYZColor::normalizedToY() const {
    if (_Y == 0)
        return XYZColor(0, 1, 0, _alpha, false);
    return XYZColor(_X / _Y, 1, _Z / _Y, _alpha, false);
}

std::array<float, 3> XYZColor::simdNormalizedToY() const {
    auto n = normalizedToY();
    return {float(n._X), float(n._Y), float(n._Z)};
}

std::pair<double, double> XYZColor::uv1960() const {
    double d = _X + 15 * _Y + 3 * _Z;
    if (d == 0)
        return {0, 0};
    return {4 * _X / d, 6 * _Y / d};
}

std::pair<double, double> XYZColor::uvPrime() const {
    double d = _X + 15 * _Y + 3 * _Z;
    if (d == 0)
        return {0, 0};
    return {4 * _X / d, 9 * _Y / d};
}

std::pair<double, double> XYZColor::chromaticity() const {
    double s = _X + _Y + _Z;
    if (s == 0)
        return {0, 0};
    return {_X / s, _Y / s};
}

std::array<double, 3> XYZColor::chromaticity(double u, double v) {
    double e = 6 * u - 16 * v + 12;
    if (e == 0)
        return {0, 0, 1};
    return {9 * u / e, 4 * v / e, 1};
}

LABColor XYZColor::toLAB() const {
    auto n = toNormalized();
    double fx = labF(n._X / 0.95047), fy = labF(n._Y), fz = labF(n._Z / 1.08883);
    return LABColor{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz), _alpha};
}

LCHColor XYZColor::toLCH() const {
    return toLAB().toLCH();
}

RGB_Color XYZColor::toRGB() const {
    auto n = toNormalized();
    double R = 3.2404542 * n._X - 1.5371385 * n._Y - 0.4985314 * n._Z;
    double G = -0.9692660 * n._X + 1.8760108 * n._Y + 0.0415560 * n._Z;
    double B = 0.0556434 * n._X - 0.2040259 * n._Y + 1.0572252 * n._Z;
    return RGB_Color(delinearise(R), delinearise(G), delinearise(B), _alpha);
}

LuvColor XYZColor::toLuv(const Illuminant& illuminant) const {
    if (isBlack())
        return LuvColor{0, 0, 0};
    auto c = toScaled();
    auto w = illuminant.whitePoint().toScaled();
    double yr = c._Y / w._Y;
    const float six29 = 6.0f / 29.0f;
    const double epsilon = double(six29 * six29 * six29);
    double f =
        yr > epsilon ? double(std::pow(float(yr), float(1.0 / 3.0))) : (903.2962962962963 * yr + 16) / 116;
    double L = 116 * f - 16;
    double d = c._X + 15 * c._Y + 3 * c._Z, dn = w._X + 15 * w._Y + 3 * w._Z;
    double up = d == 0 ? 0 : 4 * c._X / d, vp = d == 0 ? 0 : 9 * c._Y / d;
    double upn = 4 * w._X / dn, vpn = 9 * w._Y / dn;
    return LuvColor{L, 13 * L * (up - upn), 13 * L * (vp - vpn)};
}

bool XYZColor::isClose(double x, double y, double z, double tolerance) const {
    return std::fabs(_X - x) < tolerance && std::fabs(_Y - y) < tolerance && std::fabs(_Z - z) < tolerance;
}

bool XYZColor::operator==(const XYZColor& other) const {
    auto a = toNormalized(), b = other.toNormalized();
    return a._X == b._X && a._Y == b._Y && a._Z == b._Z && _alpha == other._alpha;
}

std::string XYZColor::description() const {
    return "XYZ Color X=" + shortestDecimal(_X) + ", Y=" + shortestDecimal(_Y) + ", Z=" + shortestDecimal(_Z);
}

std::string XYZColor::formattedDescription() const {
    return description(6);
}

std::string XYZColor::description(int precision) const {
    if (precision < 0 || precision > 12)
        precision = 6;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "XYZ Color X=%.*f, Y=%.*f, Z=%.*f", precision, _X, precision, _Y,
                  precision, _Z);
    return buffer;
}

XYZColor LABColor::toXYZ() const {
    double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    return XYZColor(0.95047 * labFInverse(fx), labFInverse(fy), 1.08883 * labFInverse(fz), alpha, false);
}

LCHColor LABColor::toLCH() const {
    double h = std::atan2(b, a) * kDegrees;
    if (h < 0)
        h += 360;
    return LCHColor{l, std::sqrt(a * a + b * b), h, alpha};
}

RGB_Color LABColor::toRGB() const {
    return toXYZ().toRGB();
}

LABColor LABColor::interpolated(const LABColor& o, double t) const {
    return LABColor{l + t * (o.l - l), a + t * (o.a - a), b + t * (o.b - b), alpha + t * (o.alpha - alpha)};
}

LABColor LCHColor::toLAB() const {
    return LABColor{l, c * std::cos(h / kDegrees), c * std::sin(h / kDegrees), alpha};
}
XYZColor LCHColor::toXYZ() const {
    return toLAB().toXYZ();
}
RGB_Color LCHColor::toRGB() const {
    return toLAB().toXYZ().toRGB();
}

LCHColor LCHColor::interpolated(const LCHColor& o, double t) const {
    double dh = std::fmod(std::fmod(o.h - h, 360) + 540, 360) - 180;
    return LCHColor{l + t * (o.l - l), c + t * (o.c - c), std::fmod(h + t * dh + 360, 360),
                    alpha + t * (o.alpha - alpha)};
}

XYZColor LuvColor::toXYZ(const Illuminant& illuminant) const {
    // Black has no chromaticity; the inverse formulas would divide by zero.
    if (L == 0)
        return XYZColor(0, 0, 0, 1, false);
    auto w = illuminant.whitePoint().toScaled();
    double dn = w._X + 15 * w._Y + 3 * w._Z;
    double upn = 4 * w._X / dn, vpn = 9 * w._Y / dn;
    double fy = (L + 16) / 116;
    double Y;
    if (fy > 6.0 / 29.0) {
        float f = float(fy);
        Y = w._Y * double(f * f * f);
    } else {
        Y = w._Y * (fy - 4.0 / 29.0) * (108.0 / 841.0);
    }
    double a = (52 * L / (u + 13 * L * upn) - 1) / 3;
    double b = -5 * Y;
    double c = -1.0 / 3.0;
    double d = Y * (39 * L / (v + 13 * L * vpn) - 5);
    double X = (d - b) / (a - c);
    double Z = X * a + b;
    return XYZColor(X / 100, Y / 100, Z / 100, 1, false);
}

std::pair<double, double> LuvColor::uv1960(const Illuminant& illuminant) const {
    return toXYZ(illuminant).uv1960();
}

std::optional<LuvColor> LuvColor::make(std::optional<double> uPrime, std::optional<double> vPrime,
                                       const Illuminant& illuminant) {
    auto xyz = XYZColor::fromUVPrime(uPrime, vPrime);
    if (!xyz)
        return std::nullopt;
    return xyz->toLuv(illuminant);
}

std::string LuvColor::description() const {
    return "Luv Color L=" + shortestDecimal(L) + ", u=" + shortestDecimal(u) + ", v=" + shortestDecimal(v);
}

const Illuminants& Illuminants::D65_2deg() {
    static const Illuminants i(Case::D65_2deg);
    return i;
}
const Illuminants& Illuminants::D65_10deg() {
    static const Illuminants i(Case::D65_10deg);
    return i;
}
std::string Illuminants::name() const {
    return case_ == Case::D65_2deg ? "CIE Standard Illuminant D65 - 2° observer"
                                   : "CIE Standard Illuminant D65 - 10° observer";
}
std::pair<double, double> Illuminants::chromaticity() const {
    return case_ == Case::D65_2deg ? std::pair{0.31271, 0.32902} : std::pair{0.31382, 0.331};
}
XYZColor Illuminants::whitePoint() const {
    return case_ == Case::D65_2deg ? XYZColor(95.047, 100, 108.883, 1, true)
                                   : XYZColor(94.811, 100, 107.304, 1, true);
}

} // namespace Core
