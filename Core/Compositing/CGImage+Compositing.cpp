/*
 * Draws overlays, masks, crop corners, centred text and rounded corners onto images with libvips.
 * Most operations obtain a bitmap context, convert the pixels to its format, draw onto a canvas
 * and have the context make the resulting image; rounding the corners instead works on the image's
 * own pixels. Callers give rectangles and points with the origin at the bottom left, while libvips
 * counts rows from the top, so vertical positions are flipped on the way. A libvips exception is
 * caught in each public operation or in its shared helper, and ends in null or, for the plain
 * composite, in the unchanged image.
 */
#include <cmath>

#include "Core/Image/BitmapContext.h"
#include "Core/Image/CGImage.h"
#include "Core/Image/Drawing.h"
#include "Core/Image/PixelLayout.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {
namespace {

// Pixels of `image` in the context's format.
std::optional<vips::VImage> inFormat(const CGImage& image, const CGImage::Format& format) {
    // The result can be empty, so callers test it before drawing.
    return PixelLayout::conform(pixelsOf(image), image.format(), format);
}

// Paints rectangles (bottom-left coordinates) of a colour over the canvas, blending by the colour's alpha.
vips::VImage paint(vips::VImage canvas, const std::vector<CGRect>& rects, const CGColor& color,
                   const CGImage::Format& format, double canvasHeight) {
    for (const auto& r : rects) {
        // Edges are rounded outwards so that partly covered pixels are painted too: minX 2.3 and
        // maxX 5.1 give x 2 and width 4.
        int x = int(std::floor(r.minX())), w = int(std::ceil(r.maxX())) - x;
        // Flips to rows counted from the top. On a canvas 100 high, a rectangle from y 10 to y 30
        // gives top 70 and height 20.
        int top = int(std::floor(canvasHeight - r.maxY())), h = int(std::ceil(canvasHeight - r.minY())) - top;
        x = std::max(0, x);
        top = std::max(0, top);
        // Keeps the patch from running past the right edge, and the next line does the same for
        // the bottom edge. A rectangle wholly beyond them ends with a width or height of zero or
        // less and is skipped.
        w = std::min(w, canvas.width() - x);
        h = std::min(h, canvas.height() - top);
        if (w <= 0 || h <= 0)
            continue;
        auto patch = Drawing::filledCanvas(std::size_t(w), std::size_t(h), format, color);
        canvas = Drawing::drawOver(canvas, patch, x, top, format);
    }
    return canvas;
}

// A one-line text in `color`, centred on the canvas, one tenth of the shorter side high.
vips::VImage drawCentredText(vips::VImage canvas, const std::string& text, const CGColor& color,
                             const CGImage::Format& format) {
    if (text.empty())
        return canvas;
    // A 400 by 300 canvas gives size 30. With a shorter side under 10 pixels the size falls below
    // 1 and the canvas is returned without text.
    double size = std::min(canvas.width(), canvas.height()) / 10.0;
    if (size < 1)
        return canvas;
    char font[64];
    std::snprintf(font, sizeof font, "Sans %.1f", size);
    // At 72 dpi one point equals one pixel, so the font size is in canvas pixels. The result is a
    // one-band mask with coverage from 0 to 255.
    auto mask = vips::VImage::text(text.c_str(), vips::VImage::option()->set("font", font)->set("dpi", 72));
    // Text larger than the canvas keeps its top left part. This also keeps the centring offsets
    // computed below from going negative.
    if (mask.width() > canvas.width() || mask.height() > canvas.height())
        mask =
            mask.crop(0, 0, std::min(mask.width(), canvas.width()), std::min(mask.height(), canvas.height()));
    auto ink = Drawing::filledCanvas(std::size_t(mask.width()), std::size_t(mask.height()), format, color);
    bool alpha = PixelLayout::hasAlphaChannel(
        static_cast<CGImageAlphaInfo>(format.bitmapInfo & CGBitmapInfo::alphaInfoMask));
    // Counts the colour bands without alpha, because the alpha band of the ink is replaced by the
    // glyph coverage. The alpha of `color` therefore has no effect here; both callers pass opaque
    // colours.
    std::size_t colours = std::size_t(ink.bands()) - (alpha ? 1 : 0);
    double maxV = PixelLayout::maxValue(format);
    // Rescales coverage to the range of the target format. With a maxV of 65535, a coverage of 128
    // becomes about 32896.
    auto coverage = (mask.cast(VIPS_FORMAT_FLOAT) / 255.0 * maxV).cast(PixelLayout::vipsFormat(format));
    auto glyphs = ink.extract_band(0, vips::VImage::option()->set("n", int(colours))).bandjoin(coverage);
    int x = (canvas.width() - mask.width()) / 2, y = (canvas.height() - mask.height()) / 2;
    auto interpretation =
        vips::VImage::option()->set("interpretation", PixelLayout::interpretationOf(format));
    // The area that embed adds around the glyphs is zero in all bands, so its alpha is zero and
    // the canvas shows through.
    auto placed = glyphs.embed(x, y, canvas.width(), canvas.height()).copy(interpretation);
    vips::VImage base =
        canvas.copy(vips::VImage::option()->set("interpretation", PixelLayout::interpretationOf(format)));
    // Blending needs an alpha band, so an opaque one is added to a canvas that has none and taken
    // off again after the blend to restore the band count.
    if (!alpha)
        base = base.bandjoin_const({maxV});
    // Compositing in the format's own interpretation, which both inputs were tagged with above,
    // avoids a colour space conversion during the blend.
    auto out = base.composite2(
        placed, VIPS_BLEND_MODE_OVER,
        vips::VImage::option()->set("compositing_space", PixelLayout::interpretationOf(format)));
    if (!alpha)
        out = out.extract_band(0, vips::VImage::option()->set("n", int(colours)));
    return out.cast(PixelLayout::vipsFormat(format));
}

// The context has the size of the image, so the masking operations can use image dimensions as
// canvas dimensions.
std::optional<BitmapContext> maskingContext(const CGImage& image, const char* function) {
    return BitmapContext::redrawContext(image, image.size(), function);
}

// `draw(base, format)` over the image in its masking context; null when the
// context, the conversion or a drawing step fails.
template <class Draw>
CGImageRef drawnInMaskingContext(const CGImage& image, const char* function, Draw draw) {
    auto context = maskingContext(image, function);
    if (!context)
        return nullptr;
    try {
        const auto& f = context->format;
        auto base = inFormat(image, f);
        if (!base)
            return nullptr;
        return context->makeImage(draw(*base, f), f);
    } catch (const vips::VError&) {
        // libvips collects messages in a shared error buffer; clearing it keeps this failure out
        // of the text of a later one.
        vips_error_clear();
        return nullptr;
    }
}

} // namespace

// Draws the image and the overlay on a transparent canvas as large as the larger of each
// dimension; the offset `at` does not enlarge it. Any failure returns the image itself, which must
// be owned by a shared pointer.
CGImageRef CGImage::composite(const CGImageRef& overlay, CGPoint at) const {
    auto self = shared_from_this();
    if (!overlay)
        return self;
    double W = double(std::max(width_, overlay->width())), H = double(std::max(height_, overlay->height()));
    auto context = BitmapContext::createFallback(W, H);
    if (!context)
        return self;
    try {
        const auto& f = context->format;
        auto canvas = Drawing::filledCanvas(context->width, context->height, f, CGColor::rgb(0, 0, 0, 0));
        auto base = inFormat(*this, f);
        auto top = inFormat(*overlay, f);
        if (!base || !top)
            return self;
        // Puts the image at the bottom left, so a taller overlay leaves transparent rows above it.
        canvas = Drawing::drawOver(canvas, *base, 0, int(H - double(height_)), f);
        // The top row is the canvas height less the offset and the overlay's height: with H 100,
        // at.y 10 and an overlay 40 high, it is row 50.
        canvas = Drawing::drawOver(canvas, *top, int(std::lround(at.x)),
                                   int(std::lround(H - at.y - double(overlay->height()))), f);
        auto image = context->makeImage(canvas, f);
        return image ? image : self;
    } catch (const vips::VError&) {
        vips_error_clear();
        return self;
    }
}

// Keeps the size of the image and shrinks the overlay to the space left in the safe area. Unlike
// composite, it returns null on failure; only a null overlay returns the image itself.
CGImageRef CGImage::compositeAndScale(const CGImageRef& overlay, CGPoint at, CGRect safeArea) const {
    if (!overlay)
        return shared_from_this();
    // The room is what remains of the safe area when it is shifted to start at `at`. A safe area
    // of 100 by 100 at the origin and `at` (60, 70) leaves 40 by 30.
    CGRect room = intersection(CGRect(at, safeArea.size), safeArea);
    if (!(std::min(safeArea.width(), safeArea.height()) > 0))
        return nullptr;
    CGSize fit = aspectFitRect(overlay->size(), CGRect(0, 0, room.width(), room.height())).size;
    // The overlay is never enlarged. An 80 by 80 overlay in a room of 40 by 30 is drawn 30 by 30,
    // while one of 20 by 10 keeps its size.
    CGSize drawn = fit.width > double(overlay->width()) ? overlay->size() : fit;
    auto context = BitmapContext::createFallback(double(width_), double(height_));
    if (!context || drawn.width < 1 || drawn.height < 1)
        return nullptr;
    try {
        const auto& f = context->format;
        auto canvas = Drawing::filledCanvas(context->width, context->height, f, CGColor::rgb(0, 0, 0, 0));
        auto base = inFormat(*this, f);
        auto top = inFormat(*overlay, f);
        if (!base || !top)
            return nullptr;
        canvas = Drawing::drawOver(canvas, *base, 0, 0, f);
        auto scaledTop = Drawing::resample(*top, std::round(drawn.width), std::round(drawn.height));
        // Uses the same rounded height as the resampling, so the bottom edge of the overlay stays
        // at at.y.
        canvas = Drawing::drawOver(canvas, scaledTop, int(std::lround(at.x)),
                                   int(std::lround(double(height_) - at.y - std::round(drawn.height))), f);
        return context->makeImage(canvas, f);
    } catch (const vips::VError&) {
        vips_error_clear();
        return nullptr;
    }
}

// `r` is in fractions of the image size, measured from the bottom left. The area outside it is
// painted with the mask colour, and corner marks are added if a corner colour is given.
CGImageRef CGImage::masking(CGRect r, const CGColor& maskColor, std::optional<CGColor> cornerColor,
                            double cornerLineWidth) const {
    return drawnInMaskingContext(
        *this, "masking(with:maskColor:cornerColor:cornerLineWidth:)",
        [&](const vips::VImage& base, const CGImage::Format& f) {
            double W = double(width_), H = double(height_);
            double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
            // Four rectangles surround the kept area: below, above, left and right. For a 200 by
            // 100 image and r (0.25, 0.2, 0.5, 0.6) they are 200 by 20 twice, then 50 by 60 twice.
            auto canvas =
                paint(base,
                      {CGRect(0, 0, W, y * H), CGRect(0, (y + h) * H, W, H - (y + h) * H),
                       CGRect(0, y * H, x * W, h * H), CGRect((x + w) * W, y * H, W - (x + w) * W, h * H)},
                      maskColor, f, H);
            if (cornerColor) {
                CGRect R(x * W, y * H, w * W, h * H);
                // Each arm is a fifth of the shorter side of the kept area, and t is half the line
                // width, so lines are centred on the edge.
                double U = 0.2 * std::min(R.width(), R.height()), t = cornerLineWidth / 2;
                std::vector<CGRect> arms;
                for (double cx : {R.minX(), R.maxX()})
                    for (double cy : {R.minY(), R.maxY()}) {
                        // The sign makes each arm point from its corner into the kept area's
                        // edges. The exact comparison works because cx and cy are copies of the
                        // values compared.
                        double dx = cx == R.minX() ? U : -U, dy = cy == R.minY() ? U : -U;
                        // Both arms reach t beyond the corner point, which fills the outer corner
                        // of the mark. With U 12 and t 2, an arm is 16 long and 4 thick.
                        arms.emplace_back(std::min(cx, cx + dx) - t, cy - t, std::fabs(dx) + 2 * t, 2 * t);
                        arms.emplace_back(cx - t, std::min(cy, cy + dy) - t, 2 * t, std::fabs(dy) + 2 * t);
                    }
                canvas = paint(canvas, arms, *cornerColor, f, H);
            }
            return canvas;
        });
}

// Paints the mask colour over the whole image, which still shows through if that colour is
// translucent, then adds white text. Empty text leaves just the mask.
CGImageRef CGImage::maskingAndPlaceHolder(const CGColor& maskColor,
                                          const std::string& placeholderText) const {
    return drawnInMaskingContext(*this, "maskingAndPlaceHolder(maskColor:placeholderText:)",
                                 [&](const vips::VImage& base, const CGImage::Format& f) {
                                     double W = double(width_), H = double(height_);
                                     auto canvas = paint(base, {CGRect(0, 0, W, H)}, maskColor, f, H);
                                     return drawCentredText(canvas, placeholderText, CGColor::rgb(1, 1, 1, 1),
                                                            f);
                                 });
}

CGImageRef CGImage::roundedImage(double cornerRadius) const {
    // The corner circles may touch but not overlap. The negated comparison also rejects a radius
    // that is not a number.
    if (!(2 * cornerRadius <= minDimension()))
        return nullptr;
    auto space = colorSpace() ? colorSpace() : CGColorSpace::named(CGColorSpace::deviceRGB);
    auto context =
        BitmapContext::create(double(width_), double(height_), bitsPerComponent(), 0, space, bitmapInfo());
    if (!context)
        return nullptr;
    try {
        // Coverage of the rounded rectangle, one sample per pixel centre.
        int W = int(width_), H = int(height_);
        double r = cornerRadius;
        // xyz gives each pixel its column and row; adding 0.5 moves the sample to the pixel
        // centre.
        auto xy = vips::VImage::xyz(W, H) + 0.5;
        auto px = xy.extract_band(0), py = xy.extract_band(1);
        // Distance into the corner zone along x, or 0 between the zones; dy does the same for y.
        // For r 10, pixel (0, 0) has dx and dy 9.5, and 180.5 exceeds 100, so it is cut. Pixel (3,
        // 3) has 6.5, and 84.5 is kept.
        auto dx = (px < r).ifthenelse(r - px, (px > (W - r)).ifthenelse(px - (W - r), 0));
        auto dy = (py < r).ifthenelse(r - py, (py > (H - r)).ifthenelse(py - (H - r), 0));
        auto inside = ((dx * dx + dy * dy) <= r * r);
        double maxV = PixelLayout::maxValue(context->format);
        vips::VImage drawn = pixelsOf(*this);
        bool alpha = hasAlphaChannel();
        // A libvips comparison gives 0 or 255, so this becomes a factor of 0 or 1 with no soft
        // edge.
        auto keep = inside / 255.0;
        if (alpha) {
            int colours = pixelsOf(*this).bands() - 1;
            // With an alpha channel only the last band is scaled and the colour bands pass through
            // unchanged. Without one, all bands are multiplied, so the corners become zero.
            auto a = pixelsOf(*this).extract_band(colours) * keep;
            drawn = pixelsOf(*this).extract_band(0, vips::VImage::option()->set("n", colours)).bandjoin(a);
        } else {
            drawn = pixelsOf(*this) * keep;
        }
        (void)maxV;
        // The samples are still in the image's own layout, so they are cast back to its sample
        // type and labelled with format_, not with the context's format.
        return context->makeImage(drawn.cast(pixelsOf(*this).format()), format_);
    } catch (const vips::VError&) {
        vips_error_clear();
        return nullptr;
    }
}

CGImageRef CGImage::placeholderImage(CGSize ofSize, const std::string& text, const CGColor& backgroundColor) {
    // Written as negated comparisons so that a size that is not a number fails as well; infinite
    // sizes are caught by isfinite.
    if (!(ofSize.width > 0) || !(ofSize.height > 0) || !std::isfinite(ofSize.width) ||
        !std::isfinite(ofSize.height))
        return nullptr;
    auto context = BitmapContext::createFallback(ofSize.width, ofSize.height);
    if (!context) {
        coreLogger()->logMessage(Platform::LogLevel::error, "Failed to generate the placeholder image");
        return nullptr;
    }
    try {
        const auto& f = context->format;
        auto canvas = Drawing::filledCanvas(context->width, context->height, f, backgroundColor);
        canvas = drawCentredText(canvas, text, CGColor::rgb(0, 0, 0, 1), f);
        return context->makeImage(canvas, f);
    } catch (const vips::VError&) {
        vips_error_clear();
        return nullptr;
    }
}

} // namespace Core
