/*
 * Creates immutable images from libvips pixels or raw bytes, starts libvips, and defines the image
 * error types and colour constructors. Raw bytes go through make(), which unpacks them and hands
 * the result to imageWithPixels(), where the pixels are checked against the declared format before
 * an image is built. bytes() goes the other way, packing the stored pixels by the same format.
 * Both factories start libvips first and report unusable input as null.
 */
#include "Core/Image/CGImage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "Core/Image/PixelLayout.h"

namespace Core {

namespace {
// Upper limit only: 2 cores give 2 threads, 16 give 4, and an unknown core count, reported as 0,
// gives 1.
constexpr int kThreadsPerPipeline = 4;
} // namespace

// Cheap to call repeatedly. Threads that arrive during the first call wait until the settings
// below are in place.
void ensureVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("quillo") != 0)
            vips_error_clear();
        // Our caches decide what stays decoded. libvips' own cache keys a
        // file load by its path alone, so a file rewritten in place would be
        // read as it was (old size, old pixels): keep none of it.
        vips_cache_set_max(0);
        // Image work already runs on several workers at once; a thread per
        // core for every pipeline only multiplies their buffers and slows all.
        vips_concurrency_set(std::clamp(int(std::thread::hardware_concurrency()), 1, kThreadsPerPipeline));
    });
}

namespace {
// The text becomes the message of the ResizeError, while code() stays available for comparisons.
const char* resizeErrorText(CGImage::ResizeError::Code code) {
    switch (code) {
    case CGImage::ResizeError::Code::imageResizingFailed:
        return "imageResizingFailed";
    case CGImage::ResizeError::Code::cgContextCreationFailed:
        return "cgContextCreationFailed";
    case CGImage::ResizeError::Code::pngDataCreationFailed:
        return "pngDataCreationFailed";
    case CGImage::ResizeError::Code::noSuchFile:
        return "noSuchFile";
    case CGImage::ResizeError::Code::imageReadingFailed:
        return "imageReadingFailed";
    }
    // Reached only by a value cast from outside the enum; a new code needs its own case above.
    return "unknown";
}
} // namespace

CGImage::ResizeError::ResizeError(Code code) : QuilloError(resizeErrorText(code)), code_(code) {}
CGImage::RotateError::RotateError(Code code) : QuilloError("cgContextCreationFailed"), code_(code) {}
CGImage::ConversionError::ConversionError(Code code) : QuilloError("imageConversionFailed"), code_(code) {}

std::optional<CGImage::ResizeMethod> CGImage::resizeMethod(int rawValue) {
    // The bound is the raw value of fastest. Adding a method means raising it and extending
    // allResizeMethods() as well.
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<ResizeMethod>(rawValue);
}

const std::vector<CGImage::ResizeMethod>& CGImage::allResizeMethods() {
    // Listed in raw-value order, 0 to 4, and built once, so the returned reference stays valid for
    // later callers.
    static const std::vector<ResizeMethod> all{ResizeMethod::coreGraphics, ResizeMethod::imageIO,
                                               ResizeMethod::vImage, ResizeMethod::adaptative,
                                               ResizeMethod::fastest};
    return all;
}

// Checks nothing: size, format and storage must already agree, which imageWithPixels() ensures
// before calling it.
CGImage::CGImage(std::shared_ptr<const Storage> storage, Format format,
                 std::shared_ptr<const DecodeOrigin> origin, std::size_t w, std::size_t h)
    : storage_(std::move(storage)), format_(std::move(format)), origin_(std::move(origin)), width_(w),
      height_(h) {}

bool CGImage::hasAlphaChannel() const {
    return PixelLayout::hasAlphaChannel(alphaInfo());
}

// Counts stored components, so 8 bits with four of them give 32. bytesPerRow() builds on this: 100
// such pixels take 400 bytes.
std::size_t CGImage::bitsPerPixel() const {
    return format_.bitsPerComponent * PixelLayout::storedComponents(format_);
}

CGImageRef imageWithPixels(vips::VImage pixels, CGImage::Format format,
                           std::shared_ptr<const DecodeOrigin> origin) {
    ensureVips();
    if (!pixels.get_image())
        return nullptr;
    // The default is filled in before validation, so the checks below and the finished image see a
    // real colour space.
    if (!format.colorSpace)
        format.colorSpace = CGColorSpace::named(CGColorSpace::deviceRGB);
    if (!PixelLayout::isValid(format))
        return nullptr;
    // Nothing is converted here. Pixels whose band count or sample type differs from the format
    // are refused, so callers must conform them first, as BitmapContext::makeImage() does.
    if (pixels.bands() != int(PixelLayout::vipsBands(format)))
        return nullptr;
    if (pixels.format() != PixelLayout::vipsFormat(format))
        return nullptr;
    // The size must be read before the next line moves the pixels into the storage.
    auto w = std::size_t(pixels.width()), h = std::size_t(pixels.height());
    auto storage = std::make_shared<const CGImage::Storage>(CGImage::Storage{std::move(pixels)});
    return std::make_shared<CGImage>(std::move(storage), std::move(format), std::move(origin), w, h);
}

CGImageRef CGImage::make(std::size_t width, std::size_t height, Format format, const Platform::Data& bytes,
                         std::size_t bytesPerRow) {
    ensureVips();
    if (!format.colorSpace)
        format.colorSpace = CGColorSpace::named(CGColorSpace::deviceRGB);
    // Empty dimensions are turned away before any bytes are unpacked.
    if (!PixelLayout::isValid(format) || width == 0 || height == 0)
        return nullptr;
    auto pixels = PixelLayout::fromBytes(width, height, format, bytes, bytesPerRow);
    if (!pixels)
        return nullptr;
    return imageWithPixels(*pixels, std::move(format));
}

Platform::Data CGImage::bytes() const {
    return PixelLayout::toBytes(storage_->pixels, format_);
}

// Components are stored as given, without clamping, and alpha goes last because alpha() reads the
// final element.
CGColor CGColor::rgb(double r, double g, double b, double a) {
    return CGColor{CGColorSpace::named(CGColorSpace::sRGB), {r, g, b, a}};
}
// Two components only: gray(0.5) holds 0.5 and 1, so alpha() returns 1.
CGColor CGColor::gray(double white, double a) {
    return CGColor{CGColorSpace::named(CGColorSpace::genericGrayGamma2_2), {white, a}};
}

} // namespace Core
