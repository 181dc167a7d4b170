#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Color/CIEColors.h"

namespace TavikRawKit {

// A colour temperature in kelvin with its tint (tint = −3000 × Duv, the
// signed distance from the Planckian locus in the CIE 1960 (u, v) plane).
struct CCT {
    std::optional<Core::XYZColor> xyz;
    std::optional<std::vector<float>> cam_mul_xyz;
    double _temperature = 0;
    double _tint = 0;

    CCT(double temperature, double tint) : _temperature(temperature), _tint(tint) {}
    static CCT withDuv(double temperature, double Duv) { return CCT(temperature, -3000 * Duv); }
    // Robertson's isotemperature lines.
    static CCT fromUV(double u, double v);
    static CCT fromPolynomialUV(double u, double v);
    // The default white (D65) when X = Y = Z = 0.
    static CCT fromXYZ(double X, double Y, double Z);
    static CCT fromPolynomialXYZ(double X, double Y, double Z);
    static std::optional<CCT> fromXYZ(const std::optional<Core::XYZColor>& xyz);
    static std::optional<CCT> fromPolynomialXYZ(const std::optional<Core::XYZColor>& xyz);
    // XYZ = M⁻¹ · (1/m0, 1/m1, 1/m2); a singular matrix gives 5500 K, tint 0.
    static CCT fromCameraMatrix(const float (&cameraMatrix)[3][3], const float (&multipliers)[3]);

    double Duv() const { return _tint / -3000; }
    static double DuvFromTint(double tint) { return tint / -3000; }
    std::pair<double, double> uv() const;
    double alternateTint() const { return -1.5 * _tint; }
    std::optional<Core::XYZColor> camMulColor() const;
    std::string description() const;
    std::string description(int precision) const;
    std::string alternateDescription(int precision) const;

    // The as-shot temperature and tint of a RAW file, from its camera matrix
    // and multipliers (or the ones given).
    static std::optional<CCT> asShot(const std::string& rawFileAt,
                                     const std::optional<std::vector<float>>& multipliers = std::nullopt);
    // The camera multipliers for a white in XYZ.
    static std::optional<Core::XYZColor> cameraMultipliers(const std::string& rawFileAt,
                                                           const std::optional<Core::XYZColor>& white);
    static std::optional<std::vector<float>> camMulXYZ(const std::string& rawFileAt);
};

CCT uv_to_CCT_Robertson1968(double u, double v);
CCT uv_to_CCT_AnglePolynomial(double u, double v);
CCT XYZ_to_CCT_Hernandez1999(double X, double Y, double Z);
std::pair<double, double> CCT_to_uv_Robertson1968(double temperature, double Duv);

// One white-balance preset of a RAW file, relative to green.
struct WbCoeff {
    std::optional<std::vector<float>> coeffs;
    // Nothing only when the file cannot be opened.
    static std::optional<WbCoeff> fromRawFile(const std::string& rawFileAt, int cameraWB);
    // Exactly three values.
    static std::optional<WbCoeff> fromCoeffs(const std::optional<std::vector<float>>& coeffs);
};

} // namespace TavikRawKit
