/*
 * Formats, parses, rounds, fits and rotates points, sizes and rectangles. The text readers share a
 * small scanner that consumes the input from left to right, and the rotations turn corners and
 * then take the box around them. Angles are radians except in rotatedByDegrees and
 * largestInscribedSize, so straightenedCropRect converts between the two.
 */
#include "Core/Geometry/GeometryHelpers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace Core::Geometry {
namespace {

// Digits needed to show a step of this size: 0.05 has a log10 of about -1.3, floored to -2, giving
// 2. Steps of 1 or more still get one digit, while zero, negative or NaN gives none.
int decimals(double resolution) {
    if (!(resolution > 0))
        return 0;
    return std::max(1, int(-std::floor(std::log10(resolution))));
}

// Turns "%Nf" into, for example, "%.2f" before printing. The pattern must hold two floating-point
// conversions, one for each value passed.
std::string format(const char* fmt, int n, double a, double b) {
    std::string f = fmt;
    for (std::size_t pos; (pos = f.find("%N")) != std::string::npos;)
        f.replace(pos, 2, "%." + std::to_string(n));
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, f.c_str(), a, b);
    return buffer;
}

double roundWith(double v, RoundingRule rule) {
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
        return std::round(v);
    case RoundingRule::toNearestOrEven:
        // nearbyint follows the current floating-point rounding mode, which by default sends
        // halves to the even neighbour: 2.5 becomes 2, where std::round gives 3.
        return std::nearbyint(v);
    case RoundingRule::up:
        return std::ceil(v);
    case RoundingRule::down:
        return std::floor(v);
    case RoundingRule::towardZero:
        return std::trunc(v);
    case RoundingRule::awayFromZero:
        return v < 0 ? std::floor(v) : std::ceil(v);
    }
    return v;
}

// A scanner: skips whitespace, reads a float or a literal.
struct Scanner {
    // A reference, so the text must outlive the scanner.
    const std::string& s;
    std::size_t i = 0;
    void skip() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
    }
    bool literal(char c) {
        skip();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::optional<double> number() {
        skip();
        const char* start = s.c_str() + i;
        char* end = nullptr;
        // Parsed as float, so a value read back carries single precision even though it is
        // returned as a double.
        float v = std::strtof(start, &end);
        if (end == start)
            return std::nullopt;
        i += std::size_t(end - start);
        return double(v);
    }
    bool atEnd() {
        skip();
        return i == s.size();
    }
};

CGRect boundingBox(CGPoint a, CGPoint b, CGPoint c, CGPoint d) {
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return CGRect(x0, y0, x1 - x0, y1 - y0);
}

// Turns from the x axis towards the y axis: (1, 0) by a quarter turn becomes (0, 1).
CGPoint turn(CGPoint p, double angle, CGPoint around = {}) {
    double c = std::cos(angle), s = std::sin(angle);
    double x = p.x - around.x, y = p.y - around.y;
    return {around.x + x * c - y * s, around.y + x * s + y * c};
}

} // namespace

std::string shortDescription(CGPoint p, double resolution) {
    return format("x:%Nf y:%Nf", decimals(resolution), p.x, p.y);
}

std::string shortDescription(CGSize s, double resolution) {
    return format("\u2194\uFE0E:%Nf \u2195\uFE0E:%Nf", decimals(resolution), s.width, s.height);
}

std::string shortDescription(const CGRect& r, double resolution) {
    return format("x:%Nf y:%Nf", decimals(resolution), r.origin.x, r.origin.y) + " " +
           shortDescription(r.size, resolution);
}

// A precision outside 0 to 12 falls back to 6. The first snprintf writes the format itself, with
// each "%%" leaving one percent sign, and the second fills in the numbers, such as
// "1.00:2.00:3.00:4.00" for precision 2.
std::string serialized(const CGRect& r, int precision) {
    if (precision < 0 || precision > 12)
        precision = 6;
    char fmt[64], buffer[256];
    std::snprintf(fmt, sizeof fmt, "%%.%df:%%.%df:%%.%df:%%.%df", precision, precision, precision, precision);
    std::snprintf(buffer, sizeof buffer, fmt, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buffer;
}

// Needs exactly four numbers parted by colons. Whitespace around them is accepted, but any other
// text left at the end rejects the whole input.
std::optional<CGRect> rectFromSerialized(const std::string& text) {
    Scanner sc{text};
    double v[4];
    for (int k = 0; k < 4; ++k) {
        auto n = sc.number();
        if (!n)
            return std::nullopt;
        v[k] = *n;
        if (k < 3 && !sc.literal(':'))
            return std::nullopt;
    }
    if (!sc.atEnd())
        return std::nullopt;
    return CGRect(v[0], v[1], v[2], v[3]);
}

std::optional<CGPoint> pointFromSerialized(const std::string& text) {
    Scanner sc{text};
    if (!sc.literal('{'))
        return std::nullopt;
    auto x = sc.number();
    if (!x || !sc.literal(','))
        return std::nullopt;
    auto y = sc.number();
    if (!y || !sc.literal('}') || !sc.atEnd())
        return std::nullopt;
    return CGPoint{*x, *y};
}

CGPoint rounded(CGPoint p, RoundingRule rule) {
    return {roundWith(p.x, rule), roundWith(p.y, rule)};
}
CGSize rounded(CGSize s, RoundingRule rule) {
    return {roundWith(s.width, rule), roundWith(s.height, rule)};
}
CGPoint floored(CGPoint p) {
    return rounded(p, RoundingRule::down);
}
CGSize floored(CGSize s) {
    return rounded(s, RoundingRule::down);
}
double minDimension(CGSize s) {
    return std::min(s.width, s.height);
}
double maxDimension(CGSize s) {
    return std::max(s.width, s.height);
}

// Width is tested first, so a 0 by 0 size gives 0 and not NaN.
double aspectRatio(CGSize s) {
    if (s.width == 0)
        return 0;
    if (s.height == 0)
        return INFINITY;
    return s.width / s.height;
}

double width(CGSize s, double forHeight) {
    if (s.width == 0)
        return 0;
    if (s.height == 0)
        return forHeight * INFINITY;
    return forHeight * (s.width / s.height);
}

double height(CGSize s, double forWidth) {
    if (s.height == 0)
        return 0;
    if (s.width == 0)
        return forWidth / 0.0;
    return forWidth / (s.width / s.height);
}

CGSize aspectFitted(CGSize s, CGSize in) {
    return aspectFitRect(s, CGRect(0, 0, in.width, in.height)).size;
}

// Both sides scale by one factor, so comparing widths is enough to tell whether fitting would
// enlarge.
CGSize aspectFittedWithoutEnlarging(CGSize s, CGSize in) {
    auto fitted = aspectFitted(s, in);
    return s.width < fitted.width ? s : fitted;
}

CGSize aspectFit(CGSize s, double maxDimension) {
    return aspectFitted(s, CGSize{maxDimension, maxDimension});
}

CGSize swappedForQuarterTurns(CGSize s, Rotation90 rotation) {
    return Rotation90s::rotatedSize(rotation, s);
}

// Values outside 5 to 8, including invalid ones, leave the size as it is.
CGSize swappedForOrientation(CGSize s, int orientation) {
    return orientation >= 5 && orientation <= 8 ? CGSize{s.height, s.width} : s;
}

CGRect centeredSquare(CGSize s) {
    double m = minDimension(s);
    return CGRect((s.width - m) / 2, (s.height - m) / 2, m, m);
}

// Centres the square on the given rectangle, then pushes it back inside the size. For 100 by 60
// and a centre at (90, 30), the side is 60 and x would be 60, but is limited to 40; y is 0 because
// the shorter side leaves no room.
CGRect square(CGSize s, const CGRect& on) {
    double m = minDimension(s);
    double x = std::min(s.width - m, std::max(0.0, on.midX() - m / 2));
    double y = std::min(s.height - m, std::max(0.0, on.midY() - m / 2));
    return CGRect(x, y, m, m);
}

// The amount is added on both sides of each axis; negative amounts shrink the size, down to zero.
CGSize grown(CGSize s, CGSize by) {
    return {std::max(0.0, s.width + 2 * by.width), std::max(0.0, s.height + 2 * by.height)};
}

double area(const CGRect& r) {
    return r.size.width * r.size.height;
}
CGRect rect(CGPoint c, CGSize s) {
    return CGRect(c.x - s.width / 2, c.y - s.height / 2, s.width, s.height);
}
// Takes the horizontal distance as the side, so the points must be opposite corners of an upright
// square.
double squareDiagonal(CGPoint from, CGPoint to) {
    return std::sqrt(2.0) * std::fabs(from.x - to.x);
}

CGPoint center(const CGRect& r) {
    return {r.midX(), r.midY()};
}
void setCenter(CGRect& r, CGPoint p) {
    r.origin = {p.x - r.size.width / 2, p.y - r.size.height / 2};
}
CGPoint minXMinYCorner(const CGRect& r) {
    return {r.minX(), r.minY()};
}
// The corner setters move the rectangle and keep its size. They work from the origin and the raw
// size while the getters sort the edges, so the two agree for sizes that are not negative.
void setMinXMinYCorner(CGRect& r, CGPoint p) {
    r.origin = p;
}
CGPoint minXMaxYCorner(const CGRect& r) {
    return {r.minX(), r.maxY()};
}
void setMinXMaxYCorner(CGRect& r, CGPoint p) {
    r.origin = {p.x, p.y - r.size.height};
}
CGPoint maxXMinYCorner(const CGRect& r) {
    return {r.maxX(), r.minY()};
}
void setMaxXMinYCorner(CGRect& r, CGPoint p) {
    r.origin = {p.x - r.size.width, p.y};
}
CGPoint maxXMaxYCorner(const CGRect& r) {
    return {r.maxX(), r.maxY()};
}
void setMaxXMaxYCorner(CGRect& r, CGPoint p) {
    r.origin = {p.x - r.size.width, p.y - r.size.height};
}

// Turns about the coordinate origin, not the rectangle's centre, so the box also travels unless
// movedToOrigin discards its position.
CGRect rotated(const CGRect& r, double by, bool movedToOrigin) {
    auto box = boundingBox(turn({r.minX(), r.minY()}, by), turn({r.maxX(), r.minY()}, by),
                           turn({r.minX(), r.maxY()}, by), turn({r.maxX(), r.maxY()}, by));
    if (movedToOrigin)
        box.origin = {0, 0};
    return box;
}

CGRect rotatedByDegrees(const CGRect& r, double degrees, CGPoint around, bool aroundCenter) {
    double a = degrees * std::numbers::pi / 180.0;
    CGPoint c = aroundCenter ? center(r) : around;
    return boundingBox(turn({r.minX(), r.minY()}, a, c), turn({r.maxX(), r.minY()}, a, c),
                       turn({r.minX(), r.maxY()}, a, c), turn({r.maxX(), r.maxY()}, a, c));
}

// The result lies in the turned container, whose sides are swapped for quarter turns. In a 100 by
// 200 container, (10, 20) sized 30 by 40 becomes (20, 60) sized 40 by 30 for rotation90, and (140,
// 10) with that same size for rotation270.
CGRect rotated(const CGRect& r, Rotation90 rotation, CGSize in) {
    double W = in.width, H = in.height, w = r.size.width, h = r.size.height;
    switch (rotation) {
    case Rotation90::noRotation:
        return r;
    case Rotation90::rotation90:
        return CGRect(r.origin.y, W - r.maxX(), h, w);
    case Rotation90::rotation180:
        return CGRect(W - r.maxX(), H - r.maxY(), w, h);
    case Rotation90::rotation270:
        return CGRect(H - r.maxY(), r.origin.x, h, w);
    }
    return r;
}

CGPoint rotated(CGPoint p, double by, const CGRect& in) {
    auto q = turn(p, by);
    // A positive turn swings the container's far edge to negative x and a negative turn to
    // negative y; the shift brings its box back to start at zero. This holds up to a quarter turn.
    if (by > 0)
        q.x += in.size.height * std::sin(by);
    else
        q.y -= in.size.width * std::sin(by);
    return {std::round(q.x), std::round(q.y)};
}

// The cosine keeps its sign, so the formula suits angles up to a quarter turn either way. At 30
// degrees, 100 by 50 needs about 111.6 by 93.3.
CGSize rotatedBoundingSize(CGSize s, double by) {
    double c = std::cos(by), sn = std::fabs(std::sin(by));
    return {s.width * c + s.height * sn, s.width * sn + s.height * c};
}

CGSize rotatedBoundingMargin(CGSize s, double by) {
    auto b = rotatedBoundingSize(s, by);
    return {(b.width - s.width) / 2, (b.height - s.height) / 2};
}

CGSize rotatedBoundingOffset(CGSize s, double by) {
    if (by >= 0)
        return {0, s.width * std::sin(by)};
    return {-s.height * std::sin(by), 0};
}

// Keeps the proportions, with the angle limited to 45 degrees either way. The shorter side is the
// one that binds: for 100 by 50 at 30 degrees, k is 1 / (0.00866 + 0.01), about 53.6, and the
// height is 26.8.
CGSize largestInscribedSize(CGSize s, double degrees) {
    double w = s.width, h = s.height;
    if (w <= 0 || h <= 0)
        return s;
    double a = std::clamp(degrees, -45.0, 45.0) * std::numbers::pi / 180.0;
    double sn = std::fabs(std::sin(a)), c = std::cos(a);
    if (w / h >= 1) {
        double k = 1 / (c / w + sn / h);
        return {k, h * k / w};
    }
    double k = 1 / (c / h + sn / w);
    return {w * k / h, k};
}

// The result is relative to the turned bounding box, which starts at 0,0, and not to the position
// of r.
CGRect straightenedCropRect(const CGRect& r, double angle) {
    auto inscribed = largestInscribedSize(r.size, angle * 180.0 / std::numbers::pi);
    auto box = rotated(r, angle, true);
    return rect(center(box), inscribed);
}

} // namespace Core::Geometry
