/*
 * Resizes images along several routes: shrinking straight from the original file or buffer,
 * resampling decoded pixels, making a thumbnail from a PNG copy, or resampling in a fixed ARGB
 * format. The size-based resized() picks the route, and the longest-side overloads work out a
 * target, call it and then apply the orientation. Failures in the resized() routes surface as
 * exceptions, while scaled() and resizeWithPadding() report the failures they handle as null.
 */
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Core/Image/BitmapContext.h"
#include "Core/Image/CGImage.h"
#include "Core/Image/Drawing.h"
#include "Core/Image/PixelLayout.h"
#include "Core/ImageIO/CGImageSource.h"
#include "Core/Rotation/Rotation90.h"

namespace Core {

// Lets libvips decode at a reduced size, which can be much cheaper than resampling the full image.
// Works only when both sides shrink. None means that the caller should resample the decoded pixels
// instead.
std::optional<vips::VImage> shrunkFromOrigin(const CGImage& image, int w, int h) {
    const auto& origin = image.origin();
    if (!origin || w >= int(image.width()) || h >= int(image.height()))
        return std::nullopt;
    try {
        // Forcing the size gives exactly w x h even if the proportions change. Automatic turning
        // is off because orientation is applied separately, by byFixingOrientation().
        auto options =
            vips::VImage::option()->set("height", h)->set("size", VIPS_SIZE_FORCE)->set("no_rotate", true);
        vips::VImage out;
        if (!origin->path.empty()) {
            // Page 0 is what loaders read by default, so only later pages need the option, for
            // example "[page=2]".
            if (origin->page)
                options->set("option_string", ("[page=" + std::to_string(origin->page) + "]").c_str());
            out = vips::VImage::thumbnail(origin->path.c_str(), w, options);
        } else if (origin->buffer) {
            if (origin->page)
                options->set("option_string", ("[page=" + std::to_string(origin->page) + "]").c_str());
            auto blob = vips_blob_copy(origin->buffer->data(), origin->buffer->size());
            out = vips::VImage::thumbnail_buffer(blob, w, options);
            // Drops the reference made by vips_blob_copy; the pipeline holds its own while it
            // needs the bytes.
            vips_area_unref(VIPS_AREA(blob));
        } else {
            return std::nullopt;
        }
        if (out.width() != w || out.height() != h)
            return std::nullopt;
        // The caller labels these pixels with the image's own format, so a different band count or
        // sample type, such as 3 bands against 4, has to be rejected.
        if (out.bands() != pixelsOf(image).bands() || out.format() != pixelsOf(image).format())
            return std::nullopt;
        // The thumbnail pipeline reads its file once, front to back; an image
        // value must be readable any number of times.
        return out.copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

// An exact size match returns the same object, whichever method was asked for.
CGImageRef CGImage::resized(CGSize to, ResizeMethod method) const {
    if (to.width == double(width_) && to.height == double(height_))
        return shared_from_this();
    switch (method) {
    case ResizeMethod::vImage: {
        auto image = scaled(to);
        if (!image)
            throw ResizeError(ResizeError::Code::imageResizingFailed);
        return image;
    }
    // Any exception from the first route leads to the second; an exception from the second reaches
    // the caller.
    case ResizeMethod::adaptative:
        try {
            return resizedWithCoreGraphics(to);
        } catch (...) {
            return resizedWithImageIO(to);
        }
    case ResizeMethod::imageIO:
        return resizedWithImageIO(to);
    case ResizeMethod::coreGraphics:
    case ResizeMethod::fastest:
        return resizedWithCoreGraphics(to);
    }
    return resizedWithCoreGraphics(to);
}

// Only shrinks: a longestDimension at or above the longest side leaves the size alone and just
// applies the orientation. For 4000 x 3000 and 1000 the factor is 0.25, giving 1000 x 750.
CGImageRef CGImage::resized(double longestDimension, ResizeMethod method,
                            std::optional<int> applyOrientation) const {
    double longest = double(std::max(width_, height_));
    if (longestDimension < longest) {
        double factor = longestDimension / longest;
        // Rounded up; the tolerance keeps a product that lands a hair above a
        // whole number (999 x 256 / 1000 x ...) from gaining a pixel, so the
        // longest side never passes the requested length.
        auto side = [factor](std::uint32_t pixels) {
            // With 1000 x 333 and a limit of 500 the short side is 166.5, which becomes 167. The
            // lower bound of 1 keeps very thin images, and limits of zero or less, from producing
            // an empty side.
            return std::max(1.0, std::ceil(factor * double(pixels) - 1e-6));
        };
        CGSize target{side(width_), side(height_)};
        auto scaledImage = resized(target, method);
        // Turning after scaling handles fewer pixels, and swapping the sides does not change the
        // longest one.
        return scaledImage->byFixingOrientation(applyOrientation);
    }
    return byFixingOrientation(applyOrientation);
}

// Expresses the rotation as an orientation number so that the overload above does all the work.
CGImageRef CGImage::resized(double longestDimension, ResizeMethod method, Rotation90 rotation) const {
    return resized(longestDimension, method,
                   std::optional<int>(Rotation90s::cgImagePropertyOrientation(rotation)));
}

CGImageRef CGImage::resizedWithCoreGraphics(CGSize to) const {
    auto context = BitmapContext::redrawContext(*this, to, "resizedWithCoreGraphics(to:)");
    if (!context)
        throw ResizeError(ResizeError::Code::cgContextCreationFailed);
    return context->makeImageOrThrow(
        [&] {
            // The dimensions come from the context, not from the requested size, so that the
            // pixels match the canvas that was really made.
            int w = int(context->width), h = int(context->height);
            auto fromOrigin = shrunkFromOrigin(*this, w, h);
            return fromOrigin ? *fromOrigin : Drawing::resample(pixelsOf(*this), w, h);
        },
        format_);
}

// Encodes the image as PNG, opens that as a new source and asks it for a thumbnail. Only the
// longer target side is passed on: a request for 200 x 100 asks for 200, and the 100 is not
// enforced.
CGImageRef CGImage::resizedWithImageIO(CGSize to) const {
    auto png = pngAsData();
    if (!png)
        throw ResizeError(ResizeError::Code::pngDataCreationFailed);
    auto source = CGImageSource::createWithData(std::move(*png), nullptr);
    if (!source)
        throw ResizeError(ResizeError::Code::imageResizingFailed);
    nlohmann::json options = {{ImageSourceOptionKey::CreateThumbnailWithTransform, true},
                              {ImageSourceOptionKey::CreateThumbnailFromImageAlways, true},
                              {ImageSourceOptionKey::ThumbnailMaxPixelSize, std::max(to.width, to.height)}};
    auto thumbnail = source->createThumbnail(0, &options);
    if (!thumbnail)
        throw ResizeError(ResizeError::Code::imageResizingFailed);
    return thumbnail;
}

// Each side must be finite and between 1 and 1e6, or the result is null, which resized() turns
// into an exception.
CGImageRef CGImage::scaled(CGSize toFit) const {
    if (!std::isfinite(toFit.width) || !std::isfinite(toFit.height) || toFit.width < 1 || toFit.height < 1 ||
        toFit.width > 1e6 || toFit.height > 1e6)
        return nullptr;
    // The pixels are converted to 8-bit sRGB with alpha first before resampling, so the result
    // carries this format and not the source's.
    Format argb{8, static_cast<std::uint32_t>(CGImageAlphaInfo::first),
                CGColorSpace::named(CGColorSpace::sRGB)};
    auto converted = PixelLayout::conform(pixelsOf(*this), format_, argb);
    if (!converted)
        return nullptr;
    try {
        return imageWithPixels(Drawing::resample(*converted, toFit.width, toFit.height), argb);
    } catch (const vips::VError&) {
        vips_error_clear();
        return nullptr;
    }
}

// Draws the image, scaled to fit, over a canvas filled with the padding colour. An equal size
// returns the image itself and no padding is drawn.
CGImageRef CGImage::resizeWithPadding(CGSize to, const CGColor& paddingColor) const {
    if (to == size())
        return shared_from_this();
    if (!std::isfinite(to.width) || !std::isfinite(to.height))
        return nullptr;
    auto context = BitmapContext::redrawContext(*this, to, "resizeWithPadding(to:paddingColor:)");
    if (!context)
        return nullptr;
    try {
        auto canvas = Drawing::filledCanvas(context->width, context->height, context->format, paddingColor);
        CGRect fit = aspectFitRect(size(), CGRect(0, 0, to.width, to.height));
        // A very thin image can round to zero on one side: 0.1 becomes 0, and the lower bound
        // makes it 1 so that something can be drawn.
        int w = std::max(1, int(std::lround(fit.width()))), h = std::max(1, int(std::lround(fit.height())));
        // The pixels are converted to the context's format because the canvas they are drawn over
        // already uses it.
        auto scaledPixels =
            PixelLayout::conform(Drawing::resample(pixelsOf(*this), w, h), format_, context->format);
        if (!scaledPixels)
            return nullptr;
        // Rectangles are measured from the bottom; rows run from the top.
        int x = int(std::lround(fit.minX()));
        // In a canvas 300 high, a rectangle whose top edge is at 225 from the bottom starts at row
        // 300 - 225 = 75.
        int y = int(std::lround(to.height - fit.maxY()));
        auto drawn = Drawing::drawOver(canvas, *scaledPixels, x, y, context->format);
        return context->makeImage(drawn, context->format);
    } catch (const vips::VError&) {
        vips_error_clear();
        return nullptr;
    }
}

std::string CGImage::sizeDescription() const {
    char buffer[96];
    // U+FE0E asks for the plain text form of each arrow instead of an emoji. The text needs fewer
    // than 40 bytes, so it fits the buffer.
    std::snprintf(buffer, sizeof buffer, "\u2194\uFE0E:%d \u2195\uFE0E:%d", int(width_), int(height_));
    return buffer;
}

} // namespace Core
