/*
 * Free functions over points, sizes and rectangles, grouped as text conversion, sizing, corner
 * access and rotation. The set functions change the rectangle they are given, through a non-const
 * reference, and return nothing. The others take their inputs by value or const reference and hand
 * back a new value, so their results can be chained.
 */
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "Core/Geometry/CGGeometry.h"
#include "Core/Rotation/Rotation90.h"

// Text forms, fitting, accessors and rotations of points, sizes and rectangles.
namespace Core::Geometry {

enum class RoundingRule { toNearestOrAwayFromZero, toNearestOrEven, up, down, towardZero, awayFromZero };

std::string shortDescription(CGPoint p, double resolution = 1);
std::string shortDescription(CGSize s, double resolution = 1);
std::string shortDescription(const CGRect& r, double resolution = 1);
std::string serialized(const CGRect& r, int precision = 6);
// Parsing can fail, so the result must be tested before use. Points have a parser here but no
// serialized() overload.
std::optional<CGRect> rectFromSerialized(const std::string& text);
std::optional<CGPoint> pointFromSerialized(const std::string& text);

CGPoint rounded(CGPoint p, RoundingRule rule = RoundingRule::toNearestOrAwayFromZero);
CGSize rounded(CGSize s, RoundingRule rule = RoundingRule::toNearestOrAwayFromZero);
CGPoint floored(CGPoint p);
CGSize floored(CGSize s);
double minDimension(CGSize s);
double maxDimension(CGSize s);
double aspectRatio(CGSize s);
double width(CGSize s, double forHeight);
double height(CGSize s, double forWidth);
CGSize aspectFitted(CGSize s, CGSize in);
CGSize aspectFittedWithoutEnlarging(CGSize s, CGSize in);
CGSize aspectFit(CGSize s, double maxDimension);
CGSize swappedForQuarterTurns(CGSize s, Rotation90 rotation);
// The orientation is a plain int, so the compiler accepts any number here, unlike the Rotation90
// form above.
CGSize swappedForOrientation(CGSize s, int orientation);
CGRect centeredSquare(CGSize s);
CGRect square(CGSize s, const CGRect& centeredOn);
CGSize grown(CGSize s, CGSize by);
double area(const CGRect& r);
CGRect rect(CGPoint center, CGSize size);
double squareDiagonal(CGPoint from, CGPoint to);

CGPoint center(const CGRect& r);
// Writes into r itself, so the caller needs a named, non-const rectangle; a temporary does not
// bind.
void setCenter(CGRect& r, CGPoint p);
CGPoint minXMinYCorner(const CGRect& r);
void setMinXMinYCorner(CGRect& r, CGPoint p);
CGPoint minXMaxYCorner(const CGRect& r);
void setMinXMaxYCorner(CGRect& r, CGPoint p);
CGPoint maxXMinYCorner(const CGRect& r);
void setMaxXMinYCorner(CGRect& r, CGPoint p);
CGPoint maxXMaxYCorner(const CGRect& r);
void setMaxXMaxYCorner(CGRect& r, CGPoint p);

CGRect rotated(const CGRect& r, double by, bool movedToOrigin = false);
// Only the last parameter has a default, so a point must be passed for around even when
// aroundCenter is true.
CGRect rotatedByDegrees(const CGRect& r, double degrees, CGPoint around, bool aroundCenter = false);
CGRect rotated(const CGRect& r, Rotation90 rotation, CGSize in);
CGPoint rotated(CGPoint p, double by, const CGRect& inImageOf);
CGSize rotatedBoundingSize(CGSize s, double by);
CGSize rotatedBoundingMargin(CGSize s, double by);
CGSize rotatedBoundingOffset(CGSize s, double by);
CGSize largestInscribedSize(CGSize s, double rotatedByDegrees);
CGRect straightenedCropRect(const CGRect& r, double angle);

} // namespace Core::Geometry
