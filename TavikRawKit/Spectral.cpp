#include "TavikRawKit/Spectral.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

#include "TavikRawKit/LibRawHelper.h"
#include "TavikRawKit/TavikRawKitModule.h"

namespace TavikRawKit {

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& resourceFolder() {
    static std::filesystem::path folder =
#ifdef TAVIKRAWKIT_RESOURCE_DIR
        TAVIKRAWKIT_RESOURCE_DIR;
#else
        std::filesystem::path();
#endif
    return folder;
}

std::string temperatureText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text = buffer;
    // The shortest text that reads back, with ".0" after a whole number.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) {
            text = buffer;
            break;
        }
    }
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::pair<double, double> uvOf(const Core::XYZColor& c) {
    const double d = c._X + 15 * c._Y + 3 * c._Z;
    return {4 * c._X / d, 6 * c._Y / d};
}

} // namespace

std::vector<double> SpectralShape::wavelengths() const {
    std::vector<double> out;
    if (end <= start || interval <= 0)
        return out;
    for (std::size_t i = 0;; ++i) {
        const double w = start + static_cast<double>(i) * interval;
        if (w >= end)
            break;
        out.push_back(w);
    }
    return out;
}

const ColorMatchingFunction::Splits& ColorMatchingFunction::splits() const {
    if (!splits_) {
        Splits s;
        for (const auto& row : data) {
            s.wavelengths.push_back(row.w_nm);
            s.x.push_back(row.R);
            s.y.push_back(row.G);
            s.z.push_back(row.B);
        }
        splits_ = std::move(s);
    }
    return *splits_;
}

void ColorMatchingFunction::setResourceFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(folderMutex());
    resourceFolder() = folder;
}

std::optional<ColorMatchingFunction> ColorMatchingFunction::read(const std::filesystem::path& csv, SpectralShape shape) {
    std::ifstream in(csv);
    if (!in)
        return std::nullopt;
    ColorMatchingFunction cmf;
    cmf.shape = shape;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Row row{};
        if (!(fields >> row.w_nm >> row.R >> row.G >> row.B))
            return std::nullopt;
        cmf.data.push_back(row);
    }
    if (cmf.data.empty())
        return std::nullopt;
    return cmf;
}

std::optional<ColorMatchingFunction> ColorMatchingFunction::cie1931() {
    std::filesystem::path folder;
    {
        std::lock_guard lock(folderMutex());
        folder = resourceFolder();
    }
    if (folder.empty())
        return std::nullopt;
    return read(folder / "CIE1931-2deg-1nm.csv", SpectralShape{360, 830, 1});
}

std::optional<Core::XYZColor> blackbody_to_XYZ(double T, const std::optional<ColorMatchingFunction>& given, double c1,
                                               double c2, double n) {
    const auto cmf = given ? given : ColorMatchingFunction::cie1931();
    if (!cmf || cmf->data.empty())
        return std::nullopt;
    const auto& s = cmf->splits();
    const auto samples = cmf->shape.wavelengths();
    const double interval = cmf->shape.interval;
    double ySum = 0;
    for (double y : s.y)
        ySum += y * interval;
    const double k = 100 / ySum;
    double X = 0, Y = 0, Z = 0;
    const std::size_t count = std::min(samples.size(), s.x.size());
    for (std::size_t i = 0; i < count; ++i) {
        const double lambda = samples[i] * 1e-9;
        const double S = c1 / (n * n) * std::pow(lambda, -5) / 3.141592653589793 /
                         (std::exp(c2 / (T * n * lambda)) - 1) * 1e-9;
        X += interval * S * s.x[i];
        Y += interval * S * s.y[i];
        Z += interval * S * s.z[i];
    }
    return Core::XYZColor(k * X, k * Y, k * Z, 1.0, false);
}

std::optional<std::pair<double, double>> CCT_to_uv_Ohno2013(double T, double Duv,
                                                            const std::optional<ColorMatchingFunction>& cmf) {
    const auto xyz0 = blackbody_to_XYZ(T, cmf);
    if (!xyz0) {
        LogErrorStr("TavikRawKit | Cannot convert T=" + temperatureText(T) + "K to XYZ");
        return std::nullopt;
    }
    const auto [u0, v0] = uvOf(*xyz0);
    if (Duv == 0)
        return std::pair{u0, v0};
    const auto xyz1 = blackbody_to_XYZ(T + 0.01, cmf);
    if (!xyz1) {
        LogErrorStr("TavikRawKit | Cannot convert T=" + temperatureText(T + 0.01) + "K to XYZ");
        return std::nullopt;
    }
    const auto [u1, v1] = uvOf(*xyz1);
    const double du = u0 - u1, dv = v0 - v1;
    const double L = std::sqrt(du * du + dv * dv);
    return std::pair{u0 - Duv * dv / L, v0 + Duv * du / L};
}

std::optional<std::pair<double, double>> CCT_to_uvp_Ohno2013(double T, double Duv,
                                                             const std::optional<ColorMatchingFunction>& cmf) {
    auto uv = CCT_to_uv_Ohno2013(T, Duv, cmf);
    if (!uv)
        return std::nullopt;
    return std::pair{uv->first, 1.5 * uv->second};
}

std::optional<Core::XYZColor> xyzOfTemperature(std::optional<double> temperature, std::optional<double> Duv,
                                               const std::optional<ColorMatchingFunction>& cmf) {
    if (!temperature || !Duv)
        return std::nullopt;
    const auto uv = CCT_to_uv_Ohno2013(*temperature, *Duv, cmf);
    if (!uv)
        return std::nullopt;
    const double u = uv->first, vp = 1.5 * uv->second;
    return Core::XYZColor(9 * u / (4 * vp), 1, (12 - 3 * u - 20 * vp) / (4 * vp), 1.0, false);
}

std::optional<Core::XYZColor> xyzOfTemperatureAndTint(std::optional<double> temperature, std::optional<double> tint,
                                                      const std::optional<ColorMatchingFunction>& cmf) {
    if (!tint)
        return std::nullopt;
    return xyzOfTemperature(temperature, *tint / -3000, cmf);
}

std::optional<std::vector<float>> wbMultipliers(const std::string& rawFileAt, double temperature, double tint,
                                                const std::optional<ColorMatchingFunction>& cmf) {
    const auto uv = CCT_to_uv_Ohno2013(temperature, tint / -3000, cmf);
    if (!uv)
        return std::nullopt;
    auto helper = LibRawHelper::make(rawFileAt);
    if (!helper)
        return std::nullopt;
    const auto values = helper->dngVersion() < 1 ? helper->cam_xyz() : helper->dng_matrix2();
    if (values.size() < 9)
        return std::nullopt;
    const double u = uv->first, vp = 1.5 * uv->second;
    const float x[3] = {static_cast<float>(9 * u / (4 * vp)), 1.0f,
                        static_cast<float>((12 - 3 * u - 20 * vp) / (4 * vp))};
    float rgb[3];
    for (int r = 0; r < 3; ++r)
        rgb[r] = values[static_cast<std::size_t>(r * 3)] * x[0] + values[static_cast<std::size_t>(r * 3 + 1)] * x[1] +
                 values[static_cast<std::size_t>(r * 3 + 2)] * x[2];
    return std::vector<float>{rgb[1] / rgb[0], 1.0f, rgb[1] / rgb[2]};
}

} // namespace TavikRawKit
