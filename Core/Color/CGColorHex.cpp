#include <cmath>
#include <cstdio>

#include <lcms2.h>

#include "Core/Image/CGImage.h"

namespace Core {
namespace {

// The colour's components matched to Adobe RGB (1998), alpha last; none when matching fails.
std::optional<std::vector<double>> matchedToAdobeRGB(const CGColor& color) {
    auto target = CGColorSpace::named(CGColorSpace::adobeRGB1998);
    if (!target)
        target = CGColorSpace::named(CGColorSpace::sRGB);
    if (!color.colorSpace || color.components.empty())
        return std::nullopt;
    std::size_t colours = color.colorSpace->numberOfComponents();
    if (color.components.size() < colours)
        return std::nullopt;
    if (color.colorSpace->isEquivalent(*target))
        return color.components;
    const auto& inIcc = color.colorSpace->iccData();
    const auto& outIcc = target->iccData();
    cmsHPROFILE in = cmsOpenProfileFromMem(inIcc.data(), cmsUInt32Number(inIcc.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(outIcc.data(), cmsUInt32Number(outIcc.size()));
    std::optional<std::vector<double>> result;
    if (in && out && color.colorSpace->model() != CGColorSpace::Model::cmyk) {
        cmsUInt32Number inType =
            color.colorSpace->model() == CGColorSpace::Model::monochrome ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
        cmsHTRANSFORM t = cmsCreateTransform(in, inType, out, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
        if (t) {
            double src[3] = {0, 0, 0}, dst[3] = {0, 0, 0};
            for (std::size_t i = 0; i < colours; ++i)
                src[i] = color.components[i];
            cmsDoTransform(t, src, dst, 1);
            cmsDeleteTransform(t);
            std::vector<double> matched{dst[0], dst[1], dst[2]};
            for (std::size_t i = colours; i < color.components.size(); ++i)
                matched.push_back(color.components[i]);
            result = matched;
        }
    }
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    return result;
}

} // namespace

std::string CGColor::hexString() const {
    auto matched = matchedToAdobeRGB(*this);
    if (!matched)
        return "####";
    if (matched->empty())
        return "#";
    std::string text = "#";
    for (double c : *matched) {
        long v = std::lround(float(c * 255.0));
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%02lX", static_cast<unsigned long>(v));
        text += buffer;
    }
    return text;
}

} // namespace Core
