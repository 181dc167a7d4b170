#pragma once

#include <optional>
#include <vector>

#include "Core/Geometry/CGGeometry.h"
#include "Core/Image/CGImage.h"

namespace Core {

struct PathElement {
    enum class Kind { moveTo, lineTo, curveTo, quadCurveTo, closePath };
    Kind kind;
    std::vector<CGPoint> points;
    friend bool operator==(const PathElement&, const PathElement&) = default;
};

// A drawing-library path: moves, lines, cubic curves and closes.
struct CGPath {
    std::vector<PathElement> elements;
};

enum CGRectCorner : unsigned {
    cornerMinXMinY = 1,
    cornerMaxXMinY = 2,
    cornerMinXMaxY = 4,
    cornerMaxXMaxY = 8
};

// An interface-level path; its elements may include kinds the drawing path lacks.
class BezierPath {
public:
    BezierPath() = default;
    // One arc; `clockwise` as the caller means it (the drawing direction is its negation).
    static BezierPath arc(CGPoint arcCenter, double radius, double startAngle, double endAngle,
                          bool clockwise);
    static BezierPath roundedRectPath(const CGRect& rect, unsigned corners, CGSize cornerRadii);

    void move(CGPoint p) { elements.push_back({PathElement::Kind::moveTo, {p}}); }
    void line(CGPoint p) { elements.push_back({PathElement::Kind::lineTo, {p}}); }
    void curve(CGPoint to, CGPoint c1, CGPoint c2) {
        elements.push_back({PathElement::Kind::curveTo, {c1, c2, to}});
    }
    void close() { elements.push_back({PathElement::Kind::closePath, {}}); }

    // Moves, lines, curves and closes carried over; other kinds dropped with an error line.
    CGPath cgPath() const;

    std::vector<PathElement> elements;
};

inline constexpr double kCornerCurve = 0.447771526;

namespace ImageFiles {
// Cropped to the part of `rect` inside the image (origin bottom-left); the image itself when nothing is
// inside.
CGImageRef cropped(const CGImageRef& image, const CGRect& to);
bool writeTIFF(const CGImageRef& image, const std::filesystem::path& to, bool createPath,
               std::optional<double> quality, bool convertToArgb);
bool writeHEIC(const CGImageRef& image, const std::filesystem::path& to, bool createPath,
               std::optional<double> quality, bool convertToArgb);
bool writeJPEG(const CGImageRef& image, const std::filesystem::path& to, bool createPath, double quality,
               bool convertToArgb);
bool writePNG(const CGImageRef& image, const std::filesystem::path& to, bool createPath);
} // namespace ImageFiles

} // namespace Core
