/*
 * Supplies colour spaces backed by ICC profile bytes, using Little CMS to build and read them.
 * Named spaces are generated on first request and then shared from a locked map, while
 * withICCData() makes a new object around the caller's bytes each time. Once built, a space is
 * handed out as a pointer to const, and profileDescription() and isEquivalent() work from its
 * stored name, model and bytes. Profile handles live only within a call.
 */
#include "Core/Image/CGColorSpace.h"

#include <map>
#include <mutex>

#include <lcms2.h>

namespace Core {
namespace {

// Takes ownership of the profile and closes it. A null profile gives empty bytes, so callers can
// pass a creation result straight in.
Platform::Data saveProfile(cmsHPROFILE profile) {
    Platform::Data bytes;
    if (!profile)
        return bytes;
    cmsUInt32Number size = 0;
    // With a null buffer the first call only reports the size needed; the second one writes.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

// Stores the text under the same language and country that profileDescription() asks for. The tag
// write makes its own copy, so the text object is freed here.
void describe(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// Takes ownership of the curve, which serves all three channels. The profile keeps its own copies,
// so one free is enough even when creation fails.
cmsHPROFILE rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve, const char* text) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile)
        describe(profile, text);
    return profile;
}

// Parameters are gamma, a, b, c, d: (aX + b)^gamma from d upward, and cX below. The pieces meet at
// X = 0.04045, where both give about 0.00313.
cmsToneCurve* srgbCurve() {
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

Platform::Data makeNamedProfile(const std::string& name) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyY d50{0.3457, 0.3585, 1.0};
    if (name == CGColorSpace::sRGB || name == CGColorSpace::deviceRGB) {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        if (p)
            describe(p, "sRGB IEC61966-2.1");
        return saveProfile(p);
    }
    if (name == CGColorSpace::displayP3)
        return saveProfile(rgbProfile(d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                                      srgbCurve(), "Display P3"));
    // 563 / 256 is 2.19921875, slightly under the 2.2 used for gray.
    if (name == CGColorSpace::adobeRGB1998)
        return saveProfile(rgbProfile(d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                                      cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)"));
    // This is the one RGB space here built on the D50 white point instead of D65.
    if (name == CGColorSpace::rommrgb)
        return saveProfile(rgbProfile(d50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                                      cmsBuildGamma(nullptr, 1.8), "ProPhoto RGB"));
    if (name == CGColorSpace::deviceGray || name == CGColorSpace::genericGrayGamma2_2) {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
        if (p)
            describe(p, "Generic Gray Gamma 2.2 Profile");
        return saveProfile(p);
    }
    return {};
}

} // namespace

// The lock is held while the profile is built, so threads asking for the same name at once get a
// single instance. Unknown names return null and are not stored.
std::shared_ptr<const CGColorSpace> CGColorSpace::named(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const CGColorSpace>> spaces;
    std::lock_guard lock(mutex);
    if (auto it = spaces.find(name); it != spaces.end())
        return it->second;
    Model model;
    if (name == sRGB || name == deviceRGB || name == displayP3 || name == adobeRGB1998 || name == rommrgb)
        model = Model::rgb;
    else if (name == deviceGray || name == genericGrayGamma2_2)
        model = Model::monochrome;
    else
        return nullptr;
    // The constructor is private, so make_shared cannot be used.
    auto space = std::shared_ptr<const CGColorSpace>(new CGColorSpace(model, name, makeNamedProfile(name)));
    spaces.emplace(name, space);
    return space;
}

std::shared_ptr<const CGColorSpace> CGColorSpace::withICCData(const Platform::Data& icc) {
    // An ICC header alone takes 128 bytes, so anything shorter cannot be a profile.
    if (icc.size() < 128)
        return nullptr;
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!profile)
        return nullptr;
    // The handle is closed right after the signature is read, so no return below can leak it.
    // Profiles of other kinds, such as Lab, are refused.
    cmsColorSpaceSignature sig = cmsGetColorSpace(profile);
    cmsCloseProfile(profile);
    Model model;
    if (sig == cmsSigRgbData)
        model = Model::rgb;
    else if (sig == cmsSigGrayData)
        model = Model::monochrome;
    else if (sig == cmsSigCmykData)
        model = Model::cmyk;
    else
        return nullptr;
    return std::shared_ptr<const CGColorSpace>(new CGColorSpace(model, {}, icc));
}

std::optional<std::string> CGColorSpace::profileDescription() const {
    if (icc_.empty())
        return std::nullopt;
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc_.data(), static_cast<cmsUInt32Number>(icc_.size()));
    if (!profile)
        return std::nullopt;
    char buffer[256] = {0};
    cmsUInt32Number n =
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", buffer, sizeof buffer);
    cmsCloseProfile(profile);
    // The count includes the terminating zero, so 1 means an empty description.
    if (n <= 1)
        return std::nullopt;
    return std::string(buffer);
}

bool CGColorSpace::isEquivalent(const CGColorSpace& other) const {
    if (this == &other)
        return true;
    // ICC-defined spaces all have an empty name, so without the first test any two of them would
    // match.
    if (!name_.empty() && name_ == other.name_)
        return true;
    // Device RGB stands for sRGB on this system.
    auto rgbLike = [](const std::string& n) { return n == sRGB || n == deviceRGB; };
    if (rgbLike(name_) && rgbLike(other.name_))
        return true;
    // Profiles are compared byte for byte: two that describe the same colours but differ in, say,
    // their description text are not equivalent.
    return model_ == other.model_ && !icc_.empty() && icc_ == other.icc_;
}

} // namespace Core
