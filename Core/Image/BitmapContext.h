#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "Core/Image/CGImagePixels.h"

namespace Core {

// What a bitmap context can be made with, following the drawing library's
// table of supported pixel formats.
struct BitmapContext {
    std::size_t width = 0, height = 0;
    CGImage::Format format;

    // Null when the format is not a supported context format, a dimension
    // truncates to zero, or an explicit bytesPerRow is too short.
    static std::optional<BitmapContext> create(double width, double height, std::size_t bitsPerComponent,
                                               std::size_t bytesPerRow, CGColorSpaceRef colorSpace,
                                               std::uint32_t bitmapInfo);
    // 8-bit device RGB with alpha premultiplied last.
    static std::optional<BitmapContext> createFallback(double width, double height);

    // A context in the source's own format, falling back to 8-bit device RGB
    // with the debug line; the error line and nullopt when both fail.
    static std::optional<BitmapContext> redrawContext(const CGImage& source, CGSize canvas,
                                                      const char* function,
                                                      CGColorSpaceRef whenNoColorSpace = nullptr);

    // The image of `drawn` (pixels in `drawnFormat`, already of the context's size).
    CGImageRef makeImage(const vips::VImage& drawn, const CGImage::Format& drawnFormat) const;
    // makeImage of what `draw` returns; a drawing error or no image throws
    // CGImage::ResizeError(cgContextCreationFailed).
    CGImageRef makeImageOrThrow(const std::function<vips::VImage()>& draw,
                                const CGImage::Format& drawnFormat) const;
};

// The format of the supported fallback context.
CGImage::Format fallbackContextFormat();

} // namespace Core
