/*
 * Turns and mirrors images with libvips, in three ways: by orientation number, by quarter turns
 * and by a free angle around a point. Each way first obtains a bitmap context for the output size
 * and then has it build the image from transformed pixels, labelled with the source's format.
 * Orientation fixing falls back to the unchanged image when something fails, whereas the two
 * rotations throw when no context can be made.
 */
#include <cmath>
#include <numbers>

#include "Core/Image/BitmapContext.h"
#include "Core/Image/CGImage.h"
#include "Core/Rotation/Rotation90.h"

namespace Core {

// Callers get the image itself for a missing orientation, 1, a number outside 2 to 8, or a
// failure. The image must already be owned by a shared pointer, or shared_from_this() throws.
CGImageRef CGImage::byFixingOrientation(std::optional<int> orientation) const {
    auto self = shared_from_this();
    if (!orientation || *orientation == 1)
        return self;
    int o = *orientation;
    if (o < 2 || o > 8)
        return self;
    // Orientations 5 to 8 include a quarter turn, so the sides trade places: 4000 x 3000 with
    // orientation 6 becomes 3000 x 4000.
    bool swaps = o >= 5;
    CGSize out = swaps ? CGSize{double(height_), double(width_)} : size();
    auto context = BitmapContext::redrawContext(*this, out, "byFixingOrientation(_:)");
    if (!context)
        return self;
    try {
        vips::VImage p = pixelsOf(*this);
        switch (o) {
        case 2:
            p = p.fliphor();
            break;
        case 3:
            p = p.rot(VIPS_ANGLE_D180);
            break;
        case 4:
            p = p.flipver();
            break;
        case 5:
            // The clockwise turn moves (x, y) to (height - 1 - y, x), and the flip then moves it
            // to (y, x), a mirror across the main diagonal. Flipping first would give orientation
            // 7 instead.
            p = p.rot(VIPS_ANGLE_D90).fliphor();
            break;
        case 6:
            p = p.rot(VIPS_ANGLE_D90);
            break;
        case 7:
            p = p.rot(VIPS_ANGLE_D270).fliphor();
            break;
        case 8:
            p = p.rot(VIPS_ANGLE_D270);
            break;
        }
        auto image = context->makeImage(p, format_);
        return image ? image : self;
    } catch (const vips::VError&) {
        // libvips collects error text in a shared buffer; clearing it keeps this failure out of
        // later messages.
        vips_error_clear();
        return self;
    }
}

// Tries the image's own bit depth, row size and bitmap layout first, then a fallback context of
// the same canvas size. An image without a colour space is treated as sRGB.
static std::optional<BitmapContext> rotationContext(const CGImage& image, CGSize canvas) {
    auto space = image.colorSpace() ? image.colorSpace() : CGColorSpace::named(CGColorSpace::sRGB);
    if (auto c = BitmapContext::create(canvas.width, canvas.height, image.bitsPerComponent(),
                                       image.bytesPerRow(), space, image.bitmapInfo()))
        return c;
    return BitmapContext::createFallback(canvas.width, canvas.height);
}

CGImageRef CGImage::rotated(Rotation90 by) const {
    auto self = shared_from_this();
    if (by == Rotation90::noRotation)
        return self;
    CGSize canvas = by == Rotation90::rotation180 ? size() : CGSize{double(height_), double(width_)};
    auto context = rotationContext(*this, canvas);
    if (!context)
        throw RotateError(RotateError::Code::cgContextCreationFailed);
    // noRotation has already returned, so the last branch is the 270 degree turn.
    VipsAngle angle = by == Rotation90::rotation90    ? VIPS_ANGLE_D90
                      : by == Rotation90::rotation180 ? VIPS_ANGLE_D180
                                                      : VIPS_ANGLE_D270;
    return context->makeImageOrThrow([&] { return pixelsOf(*this).rot(angle); }, format_);
}

// The canvas keeps the original size, so corners that turn past its edges are cut off and
// uncovered areas are filled with 0. The center is in pixels from the top-left corner.
CGImageRef CGImage::imageRotatedBy(double radiant, CGPoint center) const {
    auto context = rotationContext(*this, size());
    if (!context)
        throw RotateError(RotateError::Code::cgContextCreationFailed);
    if (!std::isfinite(radiant) || !std::isfinite(center.x) || !std::isfinite(center.y))
        throw ResizeError(ResizeError::Code::cgContextCreationFailed);
    return context->makeImageOrThrow(
        [&] {
            // Positive angles turn counter-clockwise on screen; rows run top-down here.
            double c = std::cos(radiant), s = std::sin(radiant);
            // The input offsets move the center to the origin before the turn and the output
            // offsets move it back, so the center stays in place. The output area pins the result
            // to the original rectangle.
            auto options = vips::VImage::option()
                               ->set("idx", -center.x)
                               ->set("idy", -center.y)
                               ->set("odx", center.x)
                               ->set("ody", center.y)
                               ->set("oarea", std::vector<int>{0, 0, int(width_), int(height_)})
                               ->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                               ->set("background", std::vector<double>{0.0});
            // At 90 degrees c is 0 and s is 1, so a point to the right, (1, 0), goes to (0, -1),
            // which is up. The cast keeps the source's sample format.
            return pixelsOf(*this).affine({c, s, -s, c}, options).cast(pixelsOf(*this).format());
        },
        format_);
}

// For example, 90 degrees becomes about 1.5708 radians.
CGImageRef CGImage::imageRotatedByDegrees(double degrees, CGPoint center) const {
    return imageRotatedBy(degrees / 180.0 * 3.141592653589793, center);
}

} // namespace Core
