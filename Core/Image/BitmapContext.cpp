/*
 * Decides whether a bitmap of a given size and pixel format can be made, and turns drawn libvips
 * pixels into a finished image in that format. create() checks the request and records only size
 * and format; no pixels are allocated there. redrawContext() tries the source's format first and
 * then the fixed fallback. makeImage() later converts, sizes and renders the drawing, and
 * makeImageOrThrow() wraps it for callers that want an exception instead of null.
 */
#include "Core/Image/BitmapContext.h"

#include <cmath>

#include "Core/Image/PixelLayout.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

// This combination must stay within what supported() accepts, since createFallback() passes it
// through create() like any other request.
CGImage::Format fallbackContextFormat() {
    return {8, static_cast<std::uint32_t>(CGImageAlphaInfo::premultipliedLast),
            CGColorSpace::named(CGColorSpace::deviceRGB)};
}

static bool supported(CGColorSpace::Model model, std::size_t bpc, std::uint32_t info) {
    auto alpha = static_cast<CGImageAlphaInfo>(info & CGBitmapInfo::alphaInfoMask);
    bool isFloat = info & CGBitmapInfo::floatComponents;
    // Float samples and 32 bits per component go together: 32-bit integers and 16-bit floats are
    // both refused.
    if ((bpc == 32) != isFloat)
        return false;
    using A = CGImageAlphaInfo;
    switch (model) {
    case CGColorSpace::Model::monochrome:
        return alpha == A::none && (bpc == 8 || bpc == 16 || bpc == 32);
    case CGColorSpace::Model::cmyk:
        return alpha == A::none && (bpc == 8 || bpc == 16 || bpc == 32);
    case CGColorSpace::Model::rgb:
        // Alpha or padding may come first only at 8 bits; deeper RGB must have it last.
        // Unpremultiplied alpha is refused at every depth.
        if (bpc == 8)
            return alpha == A::noneSkipFirst || alpha == A::noneSkipLast || alpha == A::premultipliedFirst ||
                   alpha == A::premultipliedLast;
        return alpha == A::premultipliedLast || alpha == A::noneSkipLast;
    }
    return false;
}

std::optional<BitmapContext> BitmapContext::create(double width, double height, std::size_t bpc,
                                                   std::size_t bytesPerRow, CGColorSpaceRef colorSpace,
                                                   std::uint32_t bitmapInfo) {
    if (!colorSpace || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    // The range is checked before the casts below, because converting an out-of-range double to an
    // integer is undefined. The upper bound also keeps the later int casts in makeImage() in
    // range.
    if (width < 1 || height < 1 || width > 1e6 || height > 1e6)
        return std::nullopt;
    if (!supported(colorSpace->model(), bpc, bitmapInfo))
        return std::nullopt;
    BitmapContext context;
    // Fractions are dropped, so a width of 100.7 gives 100 pixels.
    context.width = std::size_t(width);
    context.height = std::size_t(height);
    context.format = CGImage::Format{bpc, bitmapInfo, std::move(colorSpace)};
    std::size_t pixelBits = bpc * PixelLayout::storedComponents(context.format);
    // Zero leaves the row length open. Otherwise it must hold the row's bits rounded up to whole
    // bytes: 10 pixels of 32 bits need (320 + 7) / 8 = 40. The value is only checked, not kept.
    if (bytesPerRow != 0 && bytesPerRow < (context.width * pixelBits + 7) / 8)
        return std::nullopt;
    return context;
}

std::optional<BitmapContext> BitmapContext::createFallback(double width, double height) {
    auto f = fallbackContextFormat();
    return create(width, height, 8, 0, f.colorSpace, f.bitmapInfo);
}

std::optional<BitmapContext> BitmapContext::redrawContext(const CGImage& source, CGSize canvas,
                                                          const char* /*function*/,
                                                          CGColorSpaceRef whenNoColorSpace) {
    auto space = source.colorSpace()
                     ? source.colorSpace()
                     : (whenNoColorSpace ? whenNoColorSpace : CGColorSpace::named(CGColorSpace::sRGB));
    // An 8-bit RGB source with unpremultiplied alpha, for example, fails here and goes on to the
    // fallback, which ignores the chosen colour space.
    if (auto context =
            create(canvas.width, canvas.height, source.bitsPerComponent(), 0, space, source.bitmapInfo()))
        return context;
    auto logger = coreLogger();
    logger->logMessage(Platform::LogLevel::debug,
                       std::string("CORE-GRAPHICS: fallback on supported graphics context from : ") +
                           std::to_string(source.bitsPerComponent()) + " bits/component, " +
                           std::to_string(source.bitmapInfo()));
    if (auto context = createFallback(canvas.width, canvas.height))
        return context;
    logger->logMessage(Platform::LogLevel::error, "CORE-GRAPHICS: fallback failed!");
    return std::nullopt;
}

CGImageRef BitmapContext::makeImage(const vips::VImage& drawn, const CGImage::Format& drawnFormat) const {
    auto pixels = PixelLayout::conform(drawn, drawnFormat, format);
    if (!pixels)
        return nullptr;
    // libvips evaluates lazily, so an error in the drawing may surface only when copy_memory()
    // runs the pipeline.
    try {
        vips::VImage image = *pixels;
        // Pixels of another size are anchored at the top left: excess is cut off at the right and
        // bottom, and gaps are filled with zeros.
        if (std::size_t(image.width()) != width || std::size_t(image.height()) != height)
            image = image.embed(0, 0, int(width), int(height)).crop(0, 0, int(width), int(height));
        // A drawn context is a finished bitmap: drawn once here, not again at
        // every later read or at every image made from this one.
        return imageWithPixels(image.copy_memory(), format);
    } catch (const vips::VError&) {
        // The libvips error buffer accumulates text, so it is emptied to keep this failure out of
        // later messages.
        vips_error_clear();
        return nullptr;
    }
}

CGImageRef BitmapContext::makeImageOrThrow(const std::function<vips::VImage()>& draw,
                                           const CGImage::Format& drawnFormat) const {
    using ResizeError = CGImage::ResizeError;
    // draw() runs inside the try so that errors while building the pipeline are translated too.
    // The ResizeError thrown for a null image is not a VError and passes the catch untouched.
    try {
        auto image = makeImage(draw(), drawnFormat);
        if (!image)
            throw ResizeError(ResizeError::Code::cgContextCreationFailed);
        return image;
    } catch (const vips::VError&) {
        vips_error_clear();
        throw ResizeError(ResizeError::Code::cgContextCreationFailed);
    }
}

} // namespace Core
