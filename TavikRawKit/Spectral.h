#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Color/CIEColors.h"

namespace TavikRawKit {

struct SpectralShape {
    double start = 0;
    double end = 0;
    double interval = 0;
    // start, start + interval, ... below end; empty for an empty or backward shape.
    std::vector<double> wavelengths() const;
};

// Colour-matching values x̄, ȳ, z̄ per wavelength.
struct ColorMatchingFunction {
    struct Row {
        double w_nm, R, G, B;
    };
    SpectralShape shape;
    std::vector<Row> data;

    struct Splits {
        std::vector<double> wavelengths, x, y, z;
    };
    // The four columns, made on first use and kept.
    const Splits& splits() const;

    // The CIE 1931 2° observer at 1 nm (360 to 830 nm), read from the
    // module's resource "CIE1931-2deg-1nm.csv" (wavelength,x,y,z per line);
    // nothing when the table is not installed.
    static std::optional<ColorMatchingFunction> cie1931();
    static std::optional<ColorMatchingFunction> read(const std::filesystem::path& csv, SpectralShape shape);
    // Where the module's resources are looked for.
    static void setResourceFolder(const std::filesystem::path& folder);

private:
    mutable std::optional<Splits> splits_;
};

// The white point of a blackbody at the temperature, over the
// colour-matching function (CIE 1931 when none is given).
std::optional<Core::XYZColor> blackbody_to_XYZ(double CCT, const std::optional<ColorMatchingFunction>& cmf = std::nullopt,
                                               double c1 = 3.741771e-16, double c2 = 1.4388e-2, double n = 1);
// The (u, v) of a temperature at a distance Duv from the Planckian locus.
std::optional<std::pair<double, double>> CCT_to_uv_Ohno2013(double CCT, double Duv,
                                                            const std::optional<ColorMatchingFunction>& cmf = std::nullopt);
std::optional<std::pair<double, double>> CCT_to_uvp_Ohno2013(double CCT, double Duv,
                                                             const std::optional<ColorMatchingFunction>& cmf = std::nullopt);
// The white of a temperature and Duv (or tint) with Y = 1.
std::optional<Core::XYZColor> xyzOfTemperature(std::optional<double> temperature, std::optional<double> Duv,
                                               const std::optional<ColorMatchingFunction>& cmf = std::nullopt);
std::optional<Core::XYZColor> xyzOfTemperatureAndTint(std::optional<double> temperature, std::optional<double> tint,
                                                      const std::optional<ColorMatchingFunction>& cmf = std::nullopt);
// The white-balance multipliers relative to green of a RAW file's camera for a temperature and tint.
std::optional<std::vector<float>> wbMultipliers(const std::string& rawFileAt, double temperature, double tint,
                                                const std::optional<ColorMatchingFunction>& cmf = std::nullopt);

} // namespace TavikRawKit
