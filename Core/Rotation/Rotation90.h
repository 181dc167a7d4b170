#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Core/Geometry/CGGeometry.h"

namespace Core {

class ImageSource;

// A turn by a multiple of 90 degrees; the raw value is the degrees.
enum class Rotation90 { noRotation = 0, rotation90 = 90, rotation180 = 180, rotation270 = 270 };

enum class RotationDirection { CCW, CW };

namespace Rotation90s {
std::optional<Rotation90> fromRawValue(int rawValue);
int rawValue(Rotation90 rotation);
// None only when the degrees are absent.
std::optional<Rotation90> fromDegrees(std::optional<int> degrees);
Rotation90 fromExifOrientation(std::optional<int> exifOrientation);
Rotation90 fromOrientation(int orientation);
Rotation90 fromTransform(const CGAffineTransform& transform);
Rotation90 fromImageSource(const ImageSource& imageSource);
// The orientation number of the first image, or none without properties.
std::optional<int> orientation(const ImageSource& of);
int cgImagePropertyOrientation(Rotation90 rotation);
double radians(Rotation90 rotation);
Rotation90 inverse(Rotation90 rotation);
bool swapsDimensions(Rotation90 rotation);
std::string shortText(Rotation90 rotation);
std::string longText(Rotation90 rotation);
CGSize rotatedSize(Rotation90 rotation, CGSize size);
} // namespace Rotation90s

namespace RotationDirections {
std::string rawValue(RotationDirection direction);
std::optional<RotationDirection> fromRawValue(const std::string& rawValue);
} // namespace RotationDirections

void to_json(nlohmann::json& j, Rotation90 rotation);
void from_json(const nlohmann::json& j, Rotation90& rotation);
void to_json(nlohmann::json& j, RotationDirection direction);
void from_json(const nlohmann::json& j, RotationDirection& direction);

struct GeometryUtilities {
    static CGRect rotatedRect(const CGRect& rect, const CGRect& in, Rotation90 rotation,
                              RotationDirection direction);
    static CGRect unitRect() { return CGRect(0, 0, 1, 1); }
};

} // namespace Core
