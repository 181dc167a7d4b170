/*
 * Wraps Little CMS: it opens ICC profiles from bytes or files, builds several RGB profiles and an
 * XYZ one in memory, finds profiles by name and converts ARGB pixels between two of them. The
 * factory functions describe a profile through lcms and serialise it, so their results are plain
 * ICC bytes that ColorSyncProfile::make can open. Handles passed to save and curves passed to rgb
 * are consumed there. The folder override is shared state guarded by a mutex.
 */
#include "Core/ColorProfiles/ColorSyncProfile.h"

#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

namespace fs = std::filesystem;

// Copying is deleted, so each handle has one owner and is closed once.
ColorSyncProfile::~ColorSyncProfile() {
    if (handle_)
        cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
}

std::shared_ptr<ColorSyncProfile> ColorSyncProfile::make(const Platform::Data& icc) {
    if (icc.empty())
        return nullptr;
    cmsHPROFILE h = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!h)
        return nullptr;
    // Uses new because the constructor is private and make_shared could not reach it.
    return std::shared_ptr<ColorSyncProfile>(new ColorSyncProfile(icc, h));
}

std::shared_ptr<ColorSyncProfile> ColorSyncProfile::make(const fs::path& url, std::string* error) {
    std::ifstream in(url, std::ios::binary);
    if (!in) {
        if (error)
            *error = "The file could not be opened.";
        return nullptr;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto profile = make(bytes);
    if (!profile && error)
        *error = "The file is not a valid ICC profile.";
    return profile;
}

std::optional<std::string> ColorSyncProfile::description() const {
    // The first call, with no buffer, only asks for the length. That count includes the
    // terminator, which is why trailing NULs are stripped after the second call.
    const cmsUInt32Number n =
        cmsGetProfileInfoASCII(static_cast<cmsHPROFILE>(handle_), cmsInfoDescription, "en", "US", nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::string text(n, '\0');
    cmsGetProfileInfoASCII(static_cast<cmsHPROFILE>(handle_), cmsInfoDescription, "en", "US", text.data(), n);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

namespace ICCProfileFactory {

namespace {
// Takes ownership of h and closes it, so callers must not use it afterwards. A null handle gives
// empty bytes, which make() then turns into a null profile.
Platform::Data save(cmsHPROFILE h, const char* description) {
    if (!h)
        return {};
    if (description) {
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", description);
        cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
        // cmsWriteTag stores its own copy, so the text can be freed at once.
        cmsMLUfree(mlu);
        cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
        cmsWriteTag(h, cmsSigCopyrightTag, copyright);
        cmsMLUfree(copyright);
    }
    cmsUInt32Number size = 0;
    // With a null buffer this only reports the size needed; the second call writes the bytes.
    cmsSaveProfileToMem(h, nullptr, &size);
    Platform::Data bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

Platform::Data rgb(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve, const char* description) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    // The three channels share one curve, so it is freed once. The profile already holds its own
    // copy, and the caller must not free the curve again.
    cmsFreeToneCurve(curve);
    return save(h, description);
}

cmsCIExyY d50() {
    return {0.3457, 0.3585, 1.0};
}
cmsCIExyY d65() {
    return {0.3127, 0.3290, 1.0};
}
// Shared by proPhoto and melissaRGB, which differ in tone curve and description.
cmsCIExyYTRIPLE rommPrimaries() {
    return {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
}
} // namespace

Platform::Data sRGB() {
    return save(cmsCreate_sRGBProfile(), "sRGB IEC61966-2.1");
}

Platform::Data adobeRGB1998() {
    // 563 / 256 is 2.19921875, the closest value to 2.2 in steps of 1/256, the precision ICC uses
    // for a plain gamma.
    return rgb(d65(), {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
               cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)");
}

Platform::Data genericXYZ() {
    return save(cmsCreateXYZProfile(), "XYZ");
}

Platform::Data proPhoto() {
    return rgb(d50(), rommPrimaries(), cmsBuildGamma(nullptr, 1.8), "Pro Photo");
}

Platform::Data wideGamut() {
    return rgb(d50(), {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}},
               cmsBuildGamma(nullptr, 563.0 / 256.0), "Wide Gamut");
}

Platform::Data cieRGB() {
    return rgb({1.0 / 3.0, 1.0 / 3.0, 1.0},
               {{0.7347, 0.2653, 1.0}, {0.2738, 0.7174, 1.0}, {0.1666, 0.0089, 1.0}},
               cmsBuildGamma(nullptr, 563.0 / 256.0), "CIE RGB");
}

Platform::Data melissaRGB() {
    // ProPhoto primaries with the sRGB tone curve.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    // Type 4 reads the parameters as g, a, b, c, d: (aX + b)^g from d upwards and cX below it. An
    // input of 1 gives (1 / 1.055 + 0.055 / 1.055)^2.4 = 1.
    return rgb(d50(), rommPrimaries(), cmsBuildParametricToneCurve(nullptr, 4, params), "Melissa RGB");
}

std::optional<Platform::Data> resource(const std::string& name) {
    if (name == "ProPhoto")
        return proPhoto();
    if (name == "WideGamut")
        return wideGamut();
    if (name == "CIERGB")
        return cieRGB();
    if (name == "MelissaRGB")
        return melissaRGB();
    return std::nullopt;
}

} // namespace ICCProfileFactory

namespace {
std::mutex folderMutex;
std::optional<fs::path>& folderOverride() {
    static std::optional<fs::path> folder;
    return folder;
}
} // namespace

void setICCProfilesFolderForTesting(std::optional<fs::path> folder) {
    std::lock_guard lock(folderMutex);
    folderOverride() = std::move(folder);
}

std::shared_ptr<ColorSyncProfile> profileInModule(const std::string& named) {
    fs::path url;
    {
        std::lock_guard lock(folderMutex);
        // An override replaces the bundle completely: a file missing from that folder is not
        // looked up in the bundle. The lock covers only the choice of path, so loading and logging
        // run without it.
        if (folderOverride()) {
            std::error_code ec;
            auto candidate = *folderOverride() / (named + ".icc");
            // The error_code overload reports an unreadable path as false instead of throwing.
            if (fs::is_regular_file(candidate, ec))
                url = candidate;
        } else {
            url = coreResourceBundle().url(named, "icc", "ICCProfiles");
        }
    }
    if (url.empty())
        return nullptr;
    std::string error;
    auto profile = ColorSyncProfile::make(url, &error);
    if (profile)
        return profile;
    coreLogger()->logLazy(Platform::LogLevel::severe, [&] {
        return error.empty() ? "Unknown error occurred when creating profile " + named + "."
                             : "Error creating profile " + named + ": " + error;
    });
    return nullptr;
}

bool convertARGB8888(const ColorSyncProfile& from, const ColorSyncProfile& to, const std::uint8_t* source,
                     std::uint8_t* destination, std::size_t pixelCount) {
    // Both buffers must hold pixelCount * 4 bytes. Without the copy flag lcms would leave the
    // destination's alpha bytes unwritten. Creation fails for a profile whose colour space is not
    // RGB, since it does not fit the pixel format.
    cmsHTRANSFORM transform = cmsCreateTransform(static_cast<cmsHPROFILE>(from.handle()), TYPE_ARGB_8,
                                                 static_cast<cmsHPROFILE>(to.handle()), TYPE_ARGB_8,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    if (!transform)
        return false;
    cmsDoTransform(transform, source, destination, static_cast<cmsUInt32Number>(pixelCount));
    cmsDeleteTransform(transform);
    return true;
}

} // namespace Core
