#pragma once

#include <string>

namespace CatalogKit {

// Plain geometry of the adjustment model, in the source image's pixels or in
// unit coordinates.
struct AdjustmentSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const AdjustmentSize&, const AdjustmentSize&) = default;
};

struct AdjustmentPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AdjustmentPoint&, const AdjustmentPoint&) = default;
};

struct AdjustmentRect {
    AdjustmentPoint origin;
    AdjustmentSize size;
    AdjustmentRect() = default;
    AdjustmentRect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    AdjustmentRect(AdjustmentPoint origin, AdjustmentSize size) : origin(origin), size(size) {}
    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    friend bool operator==(const AdjustmentRect&, const AdjustmentRect&) = default;
};

// |a - b| within |tolerance| plus one rounding step, so 0 still accepts it.
bool isAlmostEqual(double a, double b, double tolerance);

// The bounding rectangle of `rect` rotated about the coordinate origin by
// `angle` radians; with `movedToOrigin`, translated to start at (0, 0).
AdjustmentRect rotatedBoundingRect(const AdjustmentRect& rect, double angle, bool movedToOrigin);

// The largest rectangle of the same proportions inside the rectangle rotated
// by the angle (clamped to -45...45 degrees).
AdjustmentSize inscribedSize(double angleDegrees, double width, double height);

// That size centred in the rotated rectangle's bounds moved to the origin.
AdjustmentRect inscribedRectAfterRotation(const AdjustmentRect& rect, double angle);

// `rect` turned clockwise by quarter turns inside a container of `container` size.
AdjustmentRect turnUnitRect(const AdjustmentRect& rect, int quarterTurns, const AdjustmentSize& container);

// A double as the adjustment texts print it: shortest exact digits, with
// ".0" on whole numbers ("1024.0", "0.5", "1e-05", "nan").
std::string doubleText(double value);

// printf-style formatting of one number ("%9.3f") for the adjustment texts.
std::string formatNumber(const char* format, double value);
// The number formatted, or "-" when absent.
std::string formatOptional(const char* format, const double* value);

} // namespace CatalogKit
