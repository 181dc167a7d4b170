/*
 * Applies colour profiles to images. A CoreColorProfile is first resolved to a colour space or an
 * openable ICC profile, the image is flattened to 8-bit ARGB, convertARGB8888 maps the pixels, and
 * a new image is wrapped around the result. Assigning maps from the given profile to sRGB with an
 * optional gamma; converting maps between two given profiles and tags the output with the target.
 * Failures surface as CoreColorSyncError, which the async variants deliver through the future.
 */
#include "Core/ColorProfiles/ColorProfileImages.h"

#include <cmath>

#include <vips/vips8>

#include "Core/ColorProfiles/ColorSyncProfile.h"
#include "Core/Image/CGColorSpace.h"
#include "Core/Image/CGImagePixels.h"
#include "Core/ImageIO/ImageProperties.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

std::shared_ptr<const CGColorSpace> CoreColorProfile::cgColorSpace() const {
    switch (kind_) {
    case Kind::named:
        return CGColorSpace::named(name_);
    case Kind::XYZ:
        return CGColorSpace::withICCData(ICCProfileFactory::genericXYZ());
    case Kind::sRGB:
        return CGColorSpace::named(CGColorSpace::sRGB);
    case Kind::AdobeRGB:
        return CGColorSpace::named(CGColorSpace::adobeRGB1998);
    default: {
        // Every kind without a case of its own ends here and must have a resource name, since the
        // optional is dereferenced unchecked. A new kind needs either a name or its own case.
        auto profile = profileInModule(*iccResourceName());
        return profile ? CGColorSpace::withICCData(profile->iccData()) : nullptr;
    }
    }
}

// Resolves the same kinds as cgColorSpace, but to a profile that transforms can use. Null means an
// unknown name or data that does not open, and convert reports that as an unknown profile.
std::shared_ptr<ColorSyncProfile> CoreColorProfile::colorSyncProfile() const {
    switch (kind_) {
    case Kind::named: {
        auto space = CGColorSpace::named(name_);
        return space ? ColorSyncProfile::make(space->iccData()) : nullptr;
    }
    case Kind::XYZ:
        return ColorSyncProfile::make(ICCProfileFactory::genericXYZ());
    case Kind::sRGB:
        return ColorSyncProfile::make(ICCProfileFactory::sRGB());
    case Kind::AdobeRGB:
        return ColorSyncProfile::make(ICCProfileFactory::adobeRGB1998());
    default:
        return profileInModule(*iccResourceName());
    }
}

namespace ImageUtilities {

namespace {

// The image as 8-bit ARGB, alpha first and not premultiplied; none for
// layouts without three colour components (after expanding grey).
std::optional<Platform::Data> argbBytes(const CGImage& image) {
    // Turns libvips errors into an empty result, so callers have a single failure to check.
    try {
        vips::VImage px = pixelsOf(image);
        const bool alpha = image.hasAlphaChannel();
        const int colour = px.bands() - (alpha ? 1 : 0);
        // Brings samples to 0 to 255 before narrowing. For 16 bits, 65535 / 257 is exactly 255;
        // floating samples are taken as 0 to 1, so 1.0 becomes 255. Other formats are cast without
        // scaling.
        if (px.format() == VIPS_FORMAT_USHORT)
            px = (px / 257.0).cast(VIPS_FORMAT_UCHAR);
        else if (px.format() == VIPS_FORMAT_FLOAT || px.format() == VIPS_FORMAT_DOUBLE)
            px = (px * 255.0).cast(VIPS_FORMAT_UCHAR);
        else if (px.format() != VIPS_FORMAT_UCHAR)
            px = px.cast(VIPS_FORMAT_UCHAR);
        vips::VImage rgb, a;
        if (colour == 1) {
            auto grey = px.extract_band(0);
            rgb = grey.bandjoin({grey, grey});
        } else if (colour == 3) {
            rgb = px.extract_band(0, vips::VImage::option()->set("n", 3));
        } else {
            // Any other count of colour bands, such as the four of CMYK, cannot be laid out as
            // ARGB.
            return std::nullopt;
        }
        // Alpha sits right after the colour bands, hence the index. Without one, a band of
        // constant 255 is derived from the first band so that its size matches; the cast is needed
        // because band arithmetic widens the format.
        a = alpha ? px.extract_band(colour) : (rgb.extract_band(0) * 0 + 255).cast(VIPS_FORMAT_UCHAR);
        vips::VImage argb = a.bandjoin({rgb});
        size_t size = 0;
        // The buffer is allocated by libvips through GLib, so it is copied out and then released
        // with g_free.
        void* memory = argb.write_to_memory(&size);
        Platform::Data bytes(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
        g_free(memory);
        return bytes;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

// Expects tightly packed rows: four bytes per pixel, alpha first, with no padding, so bytes must
// hold width * height * 4.
CGImageRef imageFromARGB(std::size_t width, std::size_t height, const Platform::Data& bytes,
                         CGColorSpaceRef space) {
    CGImage::Format format;
    format.bitsPerComponent = 8;
    format.bitmapInfo = static_cast<std::uint32_t>(CGImageAlphaInfo::first);
    format.colorSpace = std::move(space);
    return CGImage::make(width, height, format, bytes, width * 4);
}

} // namespace

// The profile is checked before the image, so an unresolvable profile is reported by name even
// when the image is null.
CGImageRef assignProfile(const CGImageRef& image, const CoreColorProfile& profile,
                         std::optional<double> gamma) {
    auto space = profile.cgColorSpace();
    if (!space)
        throw CoreColorSyncError::unKnownProfile(profile.displayName());
    auto assigned = ColorSyncProfile::make(space->iccData());
    auto working = ColorSyncProfile::make(ICCProfileFactory::sRGB());
    if (!image || !assigned || !working)
        throw CoreColorSyncError::cannotBuildOutputImage();
    auto source = argbBytes(*image);
    if (!source)
        throw CoreColorSyncError::cannotBuildOutputImage();
    Platform::Data matched(source->size());
    if (!convertARGB8888(*assigned, *working, source->data(), matched.data(), source->size() / 4))
        throw CoreColorSyncError::cannotBuildOutputImage();
    if (gamma) {
        // With only 256 possible inputs, the power is computed once per value. For gamma 2, 128
        // gives (128 / 255)^2 = 0.252, stored as 64. The clamp also tames a negative gamma, where
        // 0 yields infinity and ends up as 255.
        std::uint8_t table[256];
        for (int v = 0; v < 256; ++v)
            table[v] = static_cast<std::uint8_t>(
                std::lround(std::clamp(std::pow(v / 255.0, *gamma), 0.0, 1.0) * 255.0));
        for (std::size_t i = 0; i < matched.size(); ++i)
            if (i % 4 != 0)
                matched[i] = table[matched[i]];
    }
    auto output =
        imageFromARGB(image->width(), image->height(), matched, CGColorSpace::named(CGColorSpace::deviceRGB));
    if (!output)
        throw CoreColorSyncError::cannotRenderOutputImage();
    return output;
}

std::future<CGImageRef> assignProfileAsync(CGImageRef image, CoreColorProfile profile,
                                           std::optional<double> gamma) {
    // Shared so that the promise outlives this call and the lambda stays copyable, which a
    // std::promise captured directly would prevent.
    auto promise = std::make_shared<std::promise<CGImageRef>>();
    auto future = promise->get_future();
    Platform::DispatchQueue::global().async([promise, image, profile, gamma] {
        try {
            promise->set_value(assignProfile(image, profile, gamma));
        } catch (...) {
            // Hands the error to whoever calls get() on the future; otherwise it would escape into
            // the queue's task.
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

CGImageRef assignProfileIfDifferrent(const ImageSource& source, const CoreColorProfile& profile,
                                     std::optional<double> gamma) {
    auto image = source.image(0);
    if (!image)
        return nullptr;
    auto properties = source.properties(0);
    if (properties) {
        auto embedded = properties->profileName();
        // Compares display names, not profile data. A match returns the image as it is, without
        // applying gamma either; a missing name or properties leads to assignment.
        if (embedded && *embedded == profile.displayName())
            return image;
    }
    return assignProfile(image, profile, gamma);
}

std::future<CGImageRef> assignProfileIfDifferrentAsync(ImageSource source, CoreColorProfile profile,
                                                       std::optional<double> gamma) {
    auto promise = std::make_shared<std::promise<CGImageRef>>();
    auto future = promise->get_future();
    // Captures copies, so the caller's arguments may go away before the task runs.
    Platform::DispatchQueue::global().async([promise, source, profile, gamma] {
        try {
            promise->set_value(assignProfileIfDifferrent(source, profile, gamma));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

CGImageRef convert(const CGImageRef& image, const CoreColorProfile& from, const CoreColorProfile& to) {
    auto source = from.colorSyncProfile();
    if (!source)
        throw CoreColorSyncError::unKnownProfile(from.displayName());
    auto target = to.colorSyncProfile();
    if (!target)
        throw CoreColorSyncError::unKnownProfile(to.displayName());
    if (!image)
        throw CoreColorSyncError::cannotBuildOutputImage();
    auto bytes = argbBytes(*image);
    if (!bytes)
        throw CoreColorSyncError::cannotBuildOutputImage();
    Platform::Data destination(image->width() * image->height() * 4);
    // The transform below takes its pixel count from destination, so a mismatch with the decoded
    // bytes would make it read past the end of the source.
    if (destination.size() != bytes->size())
        throw CoreColorSyncError::cannotBuildOutputImage();
    // A converter that cannot be made from the two profiles is a failed transform.
    if (!convertARGB8888(*source, *target, bytes->data(), destination.data(), destination.size() / 4))
        throw CoreColorSyncError::cannotBuildColorSyncTransform();
    // The new pixel values only have meaning in the target profile, so its ICC data goes along
    // with the image.
    return imageFromARGB(image->width(), image->height(), destination,
                         CGColorSpace::withICCData(target->iccData()));
}

} // namespace ImageUtilities

} // namespace Core
