/*
 * Encodes an image to bytes or to a file, leaving the actual encoding and the atomic file write to
 * ImageEncoder. The in-memory methods encode the pixels as they are, while writeImage can first
 * convert them to ARGB. Failures come back as an empty optional or false.
 */
#include <nlohmann/json.hpp>
#include <system_error>

#include "Core/Image/CGImage.h"
#include "Core/ImageEncoding/ImageEncoder.h"
#include "Core/TavikCore/TavikCoreModule.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"

namespace Core {

std::optional<Platform::Data> CGImage::jpegAsData(double quality) const {
    return ImageEncoder::encode(*this, "public.jpeg", {{ImageEncoder::kLossyCompressionQuality, quality}});
}

std::optional<Platform::Data> CGImage::data(const std::string& ofType) const {
    return ImageEncoder::encode(*this, ofType, nlohmann::json::object());
}

std::optional<Platform::Data> CGImage::pngAsData() const {
    return data("public.png");
}
std::optional<Platform::Data> CGImage::tiffAsData() const {
    return data("public.tiff");
}

// Best effort: a failure is only logged, and writeImage notices it later when the folder check
// fails. The status is taken without following links, so a folder path that is itself a symbolic
// link counts as present.
void CGImage::writeURLOnDiskIfNeeded(const std::filesystem::path& url) {
    auto folder = url.parent_path();
    if (folder.empty())
        return;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
        return;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        coreLogger()->logMessage(Platform::LogLevel::error, "writeURLOnDisk error:  " + ec.message());
}

bool CGImage::writeImage(const std::filesystem::path& to, const std::string& format, bool createPath,
                         std::optional<double> withCompressionQuality, bool convertToArgb) const {
    if (createPath)
        writeURLOnDiskIfNeeded(to);
    nlohmann::json properties = nlohmann::json::object();
    if (withCompressionQuality) {
        // TIFF receives the same number under its compression key rather than as a lossy quality.
        if (format == "public.tiff")
            properties[ImageEncoder::kTIFFCompression] = *withCompressionQuality;
        else
            properties[ImageEncoder::kLossyCompressionQuality] = *withCompressionQuality;
    }
    // Requires that this object is already owned by a shared_ptr.
    CGImageRef image = shared_from_this();
    // Opaque 8-bit sRGB pixels come out of the ARGB round trip unchanged; a
    // thumbnail usually is such an image, so it skips the two conversions.
    bool plainRGB = bitsPerComponent() == 8 && !hasAlphaChannel() && colorSpace() &&
                    colorSpace()->isEquivalent(*CGColorSpace::named(CGColorSpace::sRGB));
    // If the conversion gives nothing, the original image is encoded instead.
    if (convertToArgb && !plainRGB)
        if (auto argb = fastARGBImage(image))
            image = argb;
    std::error_code ec;
    // A bare file name has an empty parent path, which stands for the current directory.
    auto folder = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    auto bytes = ImageEncoder::encode(*image, format, properties);
    if (!bytes)
        return false;
    return ImageEncoder::writeAtomically(to, *bytes);
}

// Quality applies to JPEG and HEIC only, and the target folder must already exist.
bool CGImage::write(const std::filesystem::path& to, ThumbnailFormat format, double quality) const {
    switch (format) {
    case ThumbnailFormat::JPEG:
        return writeImage(to, "public.jpeg", false, quality, true);
    case ThumbnailFormat::PNG:
        return writeImage(to, "public.png", false, std::nullopt, true);
    case ThumbnailFormat::HEIC:
        return writeImage(to, "public.heic", false, quality, true);
    }
    return false;
}

} // namespace Core
