/*
 * Declares the value types for colours in XYZ, Lab, LCH and Luv, and the illuminants that Luv
 * needs as a reference white. XYZ is the hub: RGB enters through fromRGB, and the other spaces
 * convert to and from it. Lab, LCH and RGB carry an alpha beside their coordinates, while Luv has
 * none. Factories that can fail return an optional, which the caller has to check before use.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Core {

struct RGB_Color;
struct LABColor;
struct LCHColor;
struct LuvColor;
class Illuminant;

struct XYZColor {
    double _X = 0, _Y = 0, _Z = 0, _alpha = 1;
    bool _scaled = false;

    XYZColor() = default;
    // Stores the numbers as given: nothing is range-checked, and passing scaled = true sets the
    // flag without multiplying the components.
    XYZColor(double X, double Y, double Z, double alpha = 1, bool scaled = false)
        : _X(X), _Y(Y), _Z(Z), _alpha(alpha), _scaled(scaled) {}
    static XYZColor fromSimd(std::array<float, 3> v);
    static XYZColor reciprocalOf(std::array<float, 3> v);
    static std::optional<XYZColor> fromValues(const std::vector<float>& values);
    static std::optional<XYZColor> fromUV(std::optional<double> u, std::optional<double> v);
    // Takes optionals, so the result of an earlier step that may have failed can be handed on
    // without unwrapping it first.
    static std::optional<XYZColor> fromUVPrime(std::optional<double> uPrime, std::optional<double> vPrime);
    static XYZColor fromRGB(const RGB_Color& rgb);

    double X() const { return _X; }
    double Y() const { return _Y; }
    double Z() const { return _Z; }
    double alpha() const { return _alpha; }
    bool scaled() const { return _scaled; }
    XYZColor toScaled() const;
    XYZColor toNormalized() const;
    std::array<double, 3> components() const { return {_X, _Y, _Z}; }
    bool isBlack() const;
    // Narrows to float and puts 0 in the fourth lane, not the alpha, so opacity has to travel
    // separately.
    std::array<float, 4> simd() const { return {float(_X), float(_Y), float(_Z), 0}; }
    XYZColor normalizedToY() const;
    std::array<float, 3> simdNormalizedToY() const;
    std::pair<double, double> uv1960() const;
    std::pair<double, double> uvPrime() const;
    std::pair<double, double> chromaticity() const;
    static std::array<double, 3> chromaticity(double uPrime, double vPrime);

    LABColor toLAB() const;
    LCHColor toLCH() const;
    RGB_Color toRGB() const;
    LuvColor toLuv(const Illuminant& illuminant) const;
    bool isClose(double x, double y, double z, double tolerance) const;
    bool operator==(const XYZColor& other) const;

    std::string description() const;
    std::string formattedDescription() const;
    std::string description(int precision) const;
};

struct LABColor {
    double l = 0, a = 0, b = 0, alpha = 1;
    XYZColor toXYZ() const;
    LCHColor toLCH() const;
    RGB_Color toRGB() const;
    LABColor interpolated(const LABColor& to, double fraction) const;
    // Compares each member exactly, alpha included. Two colours that differ only by rounding are
    // unequal, and one holding a NaN does not equal itself.
    friend bool operator==(const LABColor&, const LABColor&) = default;
};

struct LCHColor {
    double l = 0, c = 0, h = 0, alpha = 1;
    LABColor toLAB() const;
    XYZColor toXYZ() const;
    RGB_Color toRGB() const;
    LCHColor interpolated(const LCHColor& to, double fraction) const;
    friend bool operator==(const LCHColor&, const LCHColor&) = default;
};

struct LuvColor {
    double L = 0, u = 0, v = 0;
    // Luv is relative to a white, so the illuminant must be the one the colour was made with;
    // another one gives a different XYZ.
    XYZColor toXYZ(const Illuminant& illuminant) const;
    std::pair<double, double> uv1960(const Illuminant& illuminant) const;
    static std::optional<LuvColor> make(std::optional<double> uPrime, std::optional<double> vPrime,
                                        const Illuminant& illuminant);
    std::string description() const;
    friend bool operator==(const LuvColor&, const LuvColor&) = default;
};

class Illuminant {
public:
    // Virtual so that an implementation can be destroyed through an Illuminant pointer.
    virtual ~Illuminant() = default;
    virtual std::string name() const = 0;
    virtual std::pair<double, double> chromaticity() const = 0;
    virtual XYZColor whitePoint() const = 0;
};

class Illuminants : public Illuminant {
public:
    enum class Case { D65_2deg, D65_10deg };
    static const Illuminants& D65_2deg();
    static const Illuminants& D65_10deg();
    explicit Illuminants(Case c) : case_(c) {}
    std::string name() const override;
    std::pair<double, double> chromaticity() const override;
    XYZColor whitePoint() const override;

private:
    Case case_;
};

// The shortest decimal text that reads back to the same double; whole numbers keep ".0".
std::string shortestDecimal(double value);

} // namespace Core
