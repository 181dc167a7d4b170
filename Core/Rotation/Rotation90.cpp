#include "Core/Rotation/Rotation90.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "Core/ImageIO/ImageSource.h"

namespace Core {
namespace Rotation90s {

std::optional<Rotation90> fromRawValue(int v) {
    switch (v) {
    case 0:
        return Rotation90::noRotation;
    case 90:
        return Rotation90::rotation90;
    case 180:
        return Rotation90::rotation180;
    case 270:
        return Rotation90::rotation270;
    default:
        return std::nullopt;
    }
}

int rawValue(Rotation90 r) {
    return static_cast<int>(r);
}

static Rotation90 fromNormalisedDegrees(long long d) {
    if (d < 0 || d > 360) {
        d %= 360;
        if (d < 0)
            d += 360;
    }
    if (d == 90)
        return Rotation90::rotation90;
    if (d == 180)
        return Rotation90::rotation180;
    if (d == 270)
        return Rotation90::rotation270;
    return Rotation90::noRotation;
}

std::optional<Rotation90> fromDegrees(std::optional<int> degrees) {
    if (!degrees)
        return std::nullopt;
    return fromNormalisedDegrees(*degrees);
}

Rotation90 fromExifOrientation(std::optional<int> o) {
    if (!o)
        return Rotation90::noRotation;
    switch (*o) {
    case 3:
    case 4:
        return Rotation90::rotation180;
    case 5:
    case 6:
        return Rotation90::rotation90;
    case 7:
    case 8:
        return Rotation90::rotation270;
    default:
        return Rotation90::noRotation;
    }
}

Rotation90 fromOrientation(int orientation) {
    return fromExifOrientation(orientation);
}

Rotation90 fromTransform(const CGAffineTransform& t) {
    if (t.a == 0 && t.b == 1 && t.c == -1 && t.d == 0)
        return Rotation90::rotation90;
    if (t.a == 0 && t.b == -1 && t.c == 1 && t.d == 0)
        return Rotation90::rotation270;
    if (t.a == -1 && t.b == 0 && t.c == 0 && t.d == -1)
        return Rotation90::rotation180;
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1)
        return Rotation90::noRotation;
    double angle = std::atan2(t.b, t.a) * 180.0 / std::numbers::pi;
    if (!std::isfinite(angle))
        return Rotation90::noRotation;
    return fromNormalisedDegrees(static_cast<long long>(std::trunc(angle)));
}

std::optional<int> orientation(const ImageSource& of) {
    auto properties = of.properties(0);
    if (!properties)
        return std::nullopt;
    return properties->orientation();
}

Rotation90 fromImageSource(const ImageSource& imageSource) {
    return fromExifOrientation(orientation(imageSource));
}

int cgImagePropertyOrientation(Rotation90 r) {
    switch (r) {
    case Rotation90::noRotation:
        return 1;
    case Rotation90::rotation90:
        return 6;
    case Rotation90::rotation180:
        return 3;
    case Rotation90::rotation270:
        return 8;
    }
    return 1;
}

double radians(Rotation90 r) {
    switch (r) {
    case Rotation90::noRotation:
        return 0;
    case Rotation90::rotation90:
        return std::numbers::pi / 2;
    case Rotation90::rotation180:
        return std::numbers::pi;
    case Rotation90::rotation270:
        return 3 * std::numbers::pi / 2;
    }
    return 0;
}

Rotation90 inverse(Rotation90 r) {
    if (r == Rotation90::rotation90)
        return Rotation90::rotation270;
    if (r == Rotation90::rotation270)
        return Rotation90::rotation90;
    return r;
}

bool swapsDimensions(Rotation90 r) {
    return r == Rotation90::rotation90 || r == Rotation90::rotation270;
}

std::string shortText(Rotation90 r) {
    switch (r) {
    case Rotation90::noRotation:
        return "-";
    case Rotation90::rotation90:
        return "90°";
    case Rotation90::rotation180:
        return "180°";
    case Rotation90::rotation270:
        return "270°";
    }
    return "-";
}

std::string longText(Rotation90 r) {
    switch (r) {
    case Rotation90::noRotation:
        return "no Rotation";
    case Rotation90::rotation90:
        return "90deg";
    case Rotation90::rotation180:
        return "180deg";
    case Rotation90::rotation270:
        return "270deg";
    }
    return "no Rotation";
}

CGSize rotatedSize(Rotation90 r, CGSize s) {
    return swapsDimensions(r) ? CGSize{s.height, s.width} : s;
}

} // namespace Rotation90s

namespace RotationDirections {
std::string rawValue(RotationDirection d) {
    return d == RotationDirection::CCW ? "CCW" : "CW";
}
std::optional<RotationDirection> fromRawValue(const std::string& v) {
    if (v == "CCW")
        return RotationDirection::CCW;
    if (v == "CW")
        return RotationDirection::CW;
    return std::nullopt;
}
} // namespace RotationDirections

void to_json(nlohmann::json& j, Rotation90 r) {
    j = Rotation90s::rawValue(r);
}
void from_json(const nlohmann::json& j, Rotation90& r) {
    if (!j.is_number_integer())
        throw nlohmann::json::type_error::create(302, "Rotation90 must be an integer", &j);
    auto v = Rotation90s::fromRawValue(j.get<int>());
    if (!v)
        throw nlohmann::json::other_error::create(
            501, "Cannot initialize Rotation90 from invalid Int value " + j.dump(), &j);
    r = *v;
}
void to_json(nlohmann::json& j, RotationDirection d) {
    j = RotationDirections::rawValue(d);
}
void from_json(const nlohmann::json& j, RotationDirection& d) {
    if (!j.is_string())
        throw nlohmann::json::type_error::create(302, "RotationDirection must be a string", &j);
    auto v = RotationDirections::fromRawValue(j.get<std::string>());
    if (!v)
        throw nlohmann::json::other_error::create(
            501, "Cannot initialize RotationDirection from invalid String value " + j.dump(), &j);
    d = *v;
}

CGRect GeometryUtilities::rotatedRect(const CGRect& r, const CGRect& in, Rotation90 rotation,
                                      RotationDirection direction) {
    double W = in.width(), H = in.height();
    double w = r.width(), h = r.height();
    bool ccw = direction == RotationDirection::CCW;
    switch (rotation) {
    case Rotation90::noRotation:
        return r;
    case Rotation90::rotation180:
        return CGRect(W - r.maxX(), H - r.maxY(), w, h);
    case Rotation90::rotation90:
        return ccw ? CGRect(H - r.maxY(), r.minX(), h, w) : CGRect(r.minY(), W - r.maxX(), h, w);
    case Rotation90::rotation270:
        return ccw ? CGRect(r.minY(), W - r.maxX(), h, w) : CGRect(H - r.maxY(), r.minX(), h, w);
    }
    return r;
}

} // namespace Core
