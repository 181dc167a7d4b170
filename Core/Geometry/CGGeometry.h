/*
 * Provides plain value types for points, sizes, rectangles and transforms, with the two rectangle
 * operations that other geometry code builds on. Rectangles may have negative sizes; the accessors
 * sort the edges, and both operations read their rectangles through them.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace Core {

struct CGPoint {
    double x = 0, y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    double width = 0, height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

// With origin x 10 and size.width -4, minX is 6, maxX is 10 and width() is 4. Equality compares
// the raw fields, so this differs from a rectangle at 6 with width 4.
struct CGRect {
    CGPoint origin;
    CGSize size;
    CGRect() = default;
    CGRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

// The intersection of two rectangles; empty (zero size at 0,0) when they do not meet.
inline CGRect intersection(const CGRect& a, const CGRect& b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // The comparison is strict, so rectangles that merely touch give a zero-width or zero-height
    // result at the shared edge instead of one at 0,0.
    if (x1 < x0 || y1 < y0)
        return CGRect();
    return CGRect(x0, y0, x1 - x0, y1 - y0);
}

// The largest rectangle with `aspect`'s proportions centred inside `bounds`.
inline CGRect aspectFitRect(CGSize aspect, const CGRect& bounds) {
    if (aspect.width <= 0 || aspect.height <= 0)
        return CGRect(bounds.midX(), bounds.midY(), 0, 0);
    // The smaller ratio keeps both sides inside: 400 by 300 in 100 by 100 scales by 0.25 to 100 by
    // 75.
    double scale = std::min(bounds.width() / aspect.width, bounds.height() / aspect.height);
    double w = aspect.width * scale, h = aspect.height * scale;
    return CGRect(bounds.midX() - w / 2, bounds.midY() - h / 2, w, h);
}

struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static CGAffineTransform identity() { return {}; }
    friend bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};

} // namespace Core
