#include "CatalogKit/Utils/ImageProfileConversion.h"

#include <algorithm>

#include "Core/ColorProfiles/ColorSyncProfile.h"
#include "Core/Image/CGColorSpace.h"

namespace CatalogKit {

Core::CGImageRef imageConverted(const Core::CGImageRef& image, const Core::CoreColorProfile& profile) {
    if (!image)
        throw Core::CoreColorSyncError::cannotBuildOutputImage();
    const auto& space = image->colorSpace();
    if (space && space->profileDescription() == profile.displayName())
        return image;
    auto target = profile.colorSyncProfile();
    if (!target)
        throw Core::CoreColorSyncError::unKnownProfile(profile.displayName());
    // The pixels are in the profile the image carries, sRGB when it carries none.
    auto source = space && !space->iccData().empty() ? Core::ColorSyncProfile::make(space->iccData())
                                                     : Core::ColorSyncProfile::make(Core::ICCProfileFactory::sRGB());
    if (!source)
        throw Core::CoreColorSyncError::cannotBuildColorSyncTransform();
    auto bitmap = image->argbBitmapContext();
    if (!bitmap || bitmap->bytesPerRow != bitmap->width * 4)
        throw Core::CoreColorSyncError::cannotBuildOutputImage();
    // The bitmap's colours are premultiplied; the conversion takes them plain.
    auto& argb = bitmap->bytes;
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
        const unsigned alpha = argb[i];
        if (alpha == 0 || alpha == 255)
            continue;
        for (std::size_t c = 1; c < 4; ++c)
            argb[i + c] = static_cast<std::uint8_t>(std::min(255u, (argb[i + c] * 255u + alpha / 2) / alpha));
    }
    Platform::Data converted(argb.size());
    if (!Core::convertARGB8888(*source, *target, argb.data(), converted.data(), converted.size() / 4))
        throw Core::CoreColorSyncError::cannotBuildColorSyncTransform();
    Core::CGImage::Format format;
    format.bitsPerComponent = 8;
    format.bitmapInfo = static_cast<std::uint32_t>(Core::CGImageAlphaInfo::first);
    format.colorSpace = Core::CGColorSpace::withICCData(target->iccData());
    auto result = Core::CGImage::make(bitmap->width, bitmap->height, format, converted, bitmap->bytesPerRow);
    if (!result)
        throw Core::CoreColorSyncError::cannotRenderOutputImage();
    return result;
}

} // namespace CatalogKit
