/*
 * Builds arcs and rounded rectangles from lines and cubic curves, converts paths to CGPath, and
 * crops and saves images. The path builders add elements in drawing order, each starting where the
 * last one ended. The image functions accept a null image: cropped() hands it back, and the
 * writers log an error and return false before anything is written.
 */
#include "Core/Drawing/BezierPath.h"

#include <cmath>
#include <numbers>

#include "Core/Image/CGImagePixels.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

BezierPath BezierPath::arc(CGPoint c, double radius, double startAngle, double endAngle, bool clockwise) {
    BezierPath path;
    double start = startAngle, end = endAngle;
    // The flag is inverted here, so a false argument sweeps towards smaller angles. From 0 to
    // pi/2, true gives a sweep of pi/2, and false gives -3pi/2.
    bool drawClockwise = !clockwise;
    // Sweep in the drawing direction, split into quarter turns at most.
    double sweep = end - start;
    if (drawClockwise) {
        while (sweep > 0)
            sweep -= 2 * std::numbers::pi;
    } else {
        while (sweep < 0)
            sweep += 2 * std::numbers::pi;
    }
    // The small 1e-9 keeps rounding errors from adding a segment: a sweep of exactly pi stays at
    // two. At least one segment is drawn, even for a sweep of zero.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / segments;
    auto at = [&](double a) { return CGPoint{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}; };
    path.move(at(start));
    for (int i = 0; i < segments; ++i) {
        double a0 = start + i * step, a1 = a0 + step;
        // Standard handle length for a cubic that approximates an arc, about 0.5523 of the radius
        // for a quarter turn. It takes the sign of the step, so the handles also point the right
        // way for a negative sweep.
        double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4);
        CGPoint p0 = at(a0), p1 = at(a1);
        // The handles lie on the tangents at both ends, which makes neighbouring segments join
        // smoothly.
        CGPoint c1{p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)};
        CGPoint c2{p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1)};
        path.curve(p1, c1, c2);
    }
    return path;
}

// Goes round from the minX, minY corner by way of maxX, minY. A corner whose bit is set gets a
// curve, the others a sharp point. The radii are used as given, so two rounded corners on one side
// need radii that together fit its length.
BezierPath BezierPath::roundedRectPath(const CGRect& r, unsigned corners, CGSize radii) {
    const double k = kCornerCurve, rx = radii.width, ry = radii.height;
    double x = r.origin.x, y = r.origin.y, minX = r.minX(), maxX = r.maxX(), minY = r.minY(), maxY = r.maxY();
    BezierPath p;
    p.move((corners & cornerMinXMinY) ? CGPoint{x + rx, y} : CGPoint{x, y});
    if (corners & cornerMaxXMinY) {
        p.line({maxX - rx, minY});
        // The end point comes first, then the two control points. k is their distance from the
        // corner as a share of the radius, so a smaller k pulls the curve closer to the corner.
        p.curve({maxX, minY + ry}, {maxX - k * rx, minY}, {maxX, minY + k * ry});
    } else {
        p.line({maxX, minY});
    }
    if (corners & cornerMaxXMaxY) {
        p.line({maxX, maxY - ry});
        p.curve({maxX - rx, maxY}, {maxX, maxY - k * ry}, {maxX - k * rx, maxY});
    } else {
        p.line({maxX, maxY});
    }
    if (corners & cornerMinXMaxY) {
        p.line({minX + rx, maxY});
        p.curve({minX, maxY - ry}, {minX + k * rx, maxY}, {minX, maxY - k * ry});
    } else {
        p.line({minX, maxY});
    }
    if (corners & cornerMinXMinY) {
        p.line({x, y + ry});
        // Ends at the point the path started from, so close() adds no visible line.
        p.curve({x + rx, y}, {x, y + k * ry}, {x + k * rx, y});
    } else {
        p.line({x, y});
    }
    p.close();
    return p;
}

CGPath BezierPath::cgPath() const {
    CGPath path;
    for (const auto& e : elements) {
        // Quadratic curves are logged and left out; the remaining elements are still copied in
        // order.
        if (e.kind == PathElement::Kind::quadCurveTo) {
            coreLogger()->logMessage(Platform::LogLevel::error, "Type of element undefined");
            continue;
        }
        path.elements.push_back(e);
    }
    return path;
}

namespace ImageFiles {
namespace {
// Returns true for a null image, after logging the format that was to be saved.
bool missing(const CGImageRef& image, const char* kind) {
    if (image)
        return false;
    coreLogger()->logMessage(
        Platform::LogLevel::error,
        std::string("Image Conversion | Unable to create CGImage representation of a NSImage (") + kind +
            " saving).");
    return true;
}
} // namespace

// Returns the image unchanged if the rectangle misses it, covers less than a whole pixel or the
// crop fails, so a result alone doesn't prove that anything was cut.
CGImageRef cropped(const CGImageRef& image, const CGRect& to) {
    if (!image)
        return image;
    // Clipping first keeps the rounded crop within the pixel bounds.
    CGRect inside = intersection(to, CGRect(0, 0, double(image->width()), double(image->height())));
    int w = int(std::floor(inside.width())), h = int(std::floor(inside.height()));
    if (inside.isEmpty() || w < 1 || h < 1)
        return image;
    int x = int(std::floor(inside.minX()));
    // The rectangle counts y from the bottom, the pixels from the top. In an image 100 high, y 10
    // with height 30 reaches up to 40, so the crop starts at row 60.
    int top = int(std::floor(double(image->height()) - inside.maxY()));
    try {
        return imageWithPixels(pixelsOf(*image).crop(x, top, w, h), image->format());
    } catch (const vips::VError&) {
        // libvips collects messages in a shared error buffer; without clearing, this one would
        // turn up in a later error.
        vips_error_clear();
        return image;
    }
}

bool writeTIFF(const CGImageRef& image, const std::filesystem::path& to, bool createPath,
               std::optional<double> quality, bool convert) {
    if (missing(image, "TIFF"))
        return false;
    return image->writeImage(to, "public.tiff", createPath, quality, convert);
}

bool writeHEIC(const CGImageRef& image, const std::filesystem::path& to, bool createPath,
               std::optional<double> quality, bool convert) {
    if (missing(image, "HEIC"))
        return false;
    return image->writeImage(to, "public.heic", createPath, quality, convert);
}

bool writeJPEG(const CGImageRef& image, const std::filesystem::path& to, bool createPath, double quality,
               bool convert) {
    if (missing(image, "JPEG"))
        return false;
    return image->writeImage(to, "public.jpeg", createPath, quality, convert);
}

bool writePNG(const CGImageRef& image, const std::filesystem::path& to, bool createPath) {
    if (missing(image, "PNG"))
        return false;
    // PNG is lossless, so no quality is passed.
    return image->writeImage(to, "public.png", createPath, std::nullopt, false);
}

} // namespace ImageFiles
} // namespace Core
