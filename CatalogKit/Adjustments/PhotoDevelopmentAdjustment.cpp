#include "CatalogKit/Adjustments/PhotoDevelopmentAdjustment.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"

namespace CatalogKit {

namespace {

using Development = PhotoDevelopmentAdjustment;

// Present and unequal to 0; -0 is 0 and NaN a change.
bool isSetAndNonZero(const std::optional<double>& value) {
    return value && *value != 0;
}

bool anySetAndNonZero(std::initializer_list<const std::optional<double>*> values) {
    for (const auto* value : values)
        if (isSetAndNonZero(*value))
            return true;
    return false;
}

const char* onOff(bool value) {
    return value ? "On" : "Off";
}
const char* yesNo(bool value) {
    return value ? "yes" : "no";
}
const char* trueFalse(bool value) {
    return value ? "true" : "false";
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? formatNumber("%9.3f", *value) : "-";
}

// The structured rendering of a group: Type(name: value, ...).
class Rendering {
public:
    Rendering(const char* type, bool isEnabled)
        : text_(std::string(type) + "(isEnabled: " + trueFalse(isEnabled)) {}
    Rendering& field(const char* name, const std::optional<double>& value) {
        return raw(name, value ? "Optional(" + doubleText(*value) + ")" : "nil");
    }
    Rendering& field(const char* name, const std::shared_ptr<ColorMix>& mix) {
        return raw(name, mix ? "Optional(" + mix->description() + ")" : "nil");
    }
    Rendering& field(const char* name, const std::optional<ApplePhotosColorMix>& mix) {
        return raw(name, mix ? "Optional(" + mix->description() + ")" : "nil");
    }
    Rendering& field(const char* name, bool value) { return raw(name, trueFalse(value)); }
    std::string done() const { return text_ + ")"; }

private:
    Rendering& raw(const char* name, const std::string& value) {
        text_ += std::string(", ") + name + ": " + value;
        return *this;
    }
    std::string text_;
};

double orNaN(const std::optional<double>& value) {
    return value ? *value : NAN;
}

std::string pointsText(const ControlPoints& points) {
    std::string text = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += "(" + doubleText(points[i]->x()) + ", " + doubleText(points[i]->y()) + ")";
    }
    return text + "]";
}

bool isCurveModified(const std::optional<ControlPoints>& curve) {
    return curve && !Development::Curves::isIdentityCurve(*curve);
}

// Drops each point whose x equals the x of the point before it.
ControlPoints withoutRepeatedX(const ControlPoints& points) {
    ControlPoints kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (i == 0 || points[i]->x() != points[i - 1]->x())
            kept.push_back(points[i]);
    return kept;
}

bool curvesMatch(const ControlPoints& mine, const ControlPoints& theirs, double tolerance) {
    ControlPoints inRange;
    for (const auto& point : theirs)
        if (point->x() >= 0 && point->x() <= 1)
            inRange.push_back(point);
    const auto a = withoutRepeatedX(mine);
    const auto b = withoutRepeatedX(inRange);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!isAlmostEqual(a[i]->x(), b[i]->x(), tolerance) ||
            !isAlmostEqual(a[i]->y(), b[i]->y(), tolerance))
            return false;
    return true;
}

} // namespace

std::string HSLCorrection::description() const {
    std::array<char, 96> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "H:%lld S:%lld L:%lld", static_cast<long long>(hue),
                  static_cast<long long>(saturation), static_cast<long long>(luminance));
    return buffer.data();
}

// Light

bool Development::Light::isModified() const {
    return anySetAndNonZero({&exposure, &whites, &blacks, &contrast, &highlights, &midcontrast, &shadows});
}

bool Development::Light::hasTonalRangeValues() const {
    return highlights || midcontrast || shadows;
}

bool Development::Light::hasWhitesOrBlacks() const {
    return whites || blacks;
}

std::string Development::Light::shortDescription() const {
    return std::string("Light[") + yesNo(isEnabled_) + "], Ex: " + optionalNumber(exposure) +
           ", Wh: " + optionalNumber(whites) + ", Bl: " + optionalNumber(blacks) +
           ", Hi: " + optionalNumber(highlights) + ", Sh: " + optionalNumber(shadows) +
           ", Br: " + optionalNumber(brightness) + ", Co: " + optionalNumber(contrast) +
           ", mCo: " + optionalNumber(midcontrast);
}

std::string Development::Light::description() const {
    return Rendering("Light", isEnabled_)
        .field("exposure", exposure)
        .field("whites", whites)
        .field("blacks", blacks)
        .field("brightness", brightness)
        .field("contrast", contrast)
        .field("highlights", highlights)
        .field("midcontrast", midcontrast)
        .field("shadows", shadows)
        .done();
}

// Color

bool Development::Color::isModified() const {
    return wb.isModified() || isSetAndNonZero(saturation) || isSetAndNonZero(vibrance);
}

bool Development::Color::hasColorChanges() const {
    return isSetAndNonZero(saturation) || isSetAndNonZero(vibrance);
}

std::string Development::Color::summary() const {
    std::array<char, 256> buffer{};
    std::snprintf(buffer.data(), buffer.size(),
                  "Color(isEnabled: %s, whiteBalance: %s, temperature: %.2f, tint: %.2f, saturation: %.2f, "
                  "vibrance: %.2f)",
                  yesNo(isEnabled_), WhiteBalances::rawValue(wb.whiteBalance).c_str(),
                  orNaN(wb.temperature()), orNaN(wb.tint()), orNaN(saturation), orNaN(vibrance));
    return buffer.data();
}

std::string Development::Color::shortDescription() const {
    std::string text = std::string("Color[") + yesNo(isEnabled_) + "], WB: " + wb.textPrefix();
    if (wb.usesXYZ())
        text +=
            ", Te(est): " + (wb.temperature() ? formatNumber("%9.0f", *wb.temperature()) : std::string("-")) +
            ", Ti(est): " + optionalNumber(wb.tint());
    return text + ", Sa: " + optionalNumber(saturation) + ", Vb: " + optionalNumber(vibrance);
}

// Details, structure, effects

bool Development::Details::isModified() const {
    if (isDefaultSharpeningForApp)
        return false;
    return anySetAndNonZero({&sharpening, &sharpeningRadius, &sharpeningDetail});
}

std::string Development::Details::description() const {
    return Rendering("Details", isEnabled_)
        .field("sharpening", sharpening)
        .field("sharpeningRadius", sharpeningRadius)
        .field("sharpeningDetail", sharpeningDetail)
        .field("noiseReductionAmount", noiseReductionAmount)
        .field("noiseReductionRadius", noiseReductionRadius)
        .field("noiseReductionDetail", noiseReductionDetail)
        .field("isDefaultSharpeningForApp", isDefaultSharpeningForApp)
        .done();
}

bool Development::Structure::isModified() const {
    return isSetAndNonZero(definition);
}

std::string Development::Structure::description() const {
    return Rendering("Structure", isEnabled_).field("definition", definition).done();
}

bool Development::Effects::isModified() const {
    return anySetAndNonZero({&clarity, &dehaze, &texture});
}

std::string Development::Effects::description() const {
    return Rendering("Effects", isEnabled_)
        .field("clarity", clarity)
        .field("dehaze", dehaze)
        .field("texture", texture)
        .done();
}

// Curves

bool Development::Curves::isIdentityCurve(const ControlPoints& points) {
    if (points.size() != 2)
        return false;
    const auto& zero = DGControlPoint::zero();
    const auto& one = DGControlPoint::one();
    return points[0]->x() == zero->x() && points[0]->y() == zero->y() && points[1]->x() == one->x() &&
           points[1]->y() == one->y();
}

bool Development::Curves::isRGBCurveModified() const {
    return isCurveModified(rgbCurve);
}
bool Development::Curves::isRedCurveModified() const {
    return isCurveModified(redCurve);
}
bool Development::Curves::isGreenCurveModified() const {
    return isCurveModified(greenCurve);
}
bool Development::Curves::isBlueCurveModified() const {
    return isCurveModified(blueCurve);
}
bool Development::Curves::isLumaCurveModified() const {
    return isCurveModified(lumaCurve);
}

bool Development::Curves::isModified() const {
    return isRGBCurveModified() || isRedCurveModified() || isGreenCurveModified() || isBlueCurveModified() ||
           isLumaCurveModified();
}

bool Development::Curves::isSimilar(const std::optional<Curves>& other, double tolerance) const {
    if (!other || other->isEnabled() != isEnabled_)
        return false;
    const std::array<std::pair<const std::optional<ControlPoints>*, const std::optional<ControlPoints>*>, 4>
        pairs{{
            {&rgbCurve, &other->rgbCurve},
            {&redCurve, &other->redCurve},
            {&greenCurve, &other->greenCurve},
            {&blueCurve, &other->blueCurve},
        }};
    for (const auto& [mine, theirs] : pairs)
        if (mine->has_value() != theirs->has_value())
            return false;
    for (const auto& [mine, theirs] : pairs)
        if (mine->has_value() && !curvesMatch(**mine, **theirs, tolerance))
            return false;
    return true;
}

std::string Development::Curves::description() const {
    auto list = [](const std::optional<ControlPoints>& curve, const char* none) {
        return curve ? pointsText(*curve) : std::string(none);
    };
    std::string text = std::string("Curves[") + onOff(isEnabled_) + "] rgb = " + list(rgbCurve, "NoCurve") +
                       " ; red = " + list(redCurve, "No Curve") +
                       " ; green = " + list(greenCurve, "No Curve") +
                       " ; blue = " + list(blueCurve, "No Curve");
    if (lumaCurve)
        text += " ; luma = " + pointsText(*lumaCurve);
    return text;
}

// Mixers and colour grading

bool Development::BWChannelMixer::isModified() const {
    return bwColorMix != nullptr || applePhotoColorMix.has_value();
}

std::string Development::BWChannelMixer::shortDescription() const {
    return std::string("BWColorMIxer[") + onOff(isEnabled_) +
           "] mix = " + (bwColorMix ? bwColorMix->description() : std::string("None")) +
           " appleMix = " + (applePhotoColorMix ? applePhotoColorMix->description() : std::string("None"));
}

std::string Development::BWChannelMixer::description() const {
    return Rendering("BWChannelMixer", isEnabled_)
        .field("bwColorMix", bwColorMix)
        .field("altColorMix", altColorMix)
        .field("applePhotoColorMix", applePhotoColorMix)
        .done();
}

bool Development::HSLChannelMixer::isModified() const {
    for (const auto* mix : {&hueColorMix, &saturationColorMix, &lightnessColorMix})
        if (*mix && (*mix)->isActive)
            return true;
    return false;
}

std::string Development::HSLChannelMixer::shortDescription() const {
    auto text = [](const std::shared_ptr<ColorMix>& mix) {
        return mix ? mix->description() : std::string("None");
    };
    return std::string("HSLMixer[") + onOff(isEnabled_) + "] \nh = " + text(hueColorMix) +
           " \ns = " + text(saturationColorMix) + " \nl = " + text(lightnessColorMix);
}

Development::ColorGrading::ColorGrading(std::optional<HSLCorrection> highlights,
                                        std::optional<HSLCorrection> midTones,
                                        std::optional<HSLCorrection> shadows,
                                        std::optional<HSLCorrection> global)
    : StoredAdjustmentGroup(true), highlights(highlights.value_or(HSLCorrection{})),
      midTones(midTones.value_or(HSLCorrection{})), shadows(shadows.value_or(HSLCorrection{})),
      global(global.value_or(HSLCorrection{})) {}

bool Development::ColorGrading::isModified() const {
    for (const auto* zone : {&highlights, &midTones, &shadows})
        if (zone->hue != 0 || zone->saturation != 0 || zone->luminance != 0)
            return true;
    return false;
}

std::string Development::ColorGrading::shortDescription() const {
    return std::string("ColorGrading[") + onOff(isEnabled_) + "] \nhighlights = " + highlights.description() +
           " \nmidTones = " + midTones.description() + " \nshadows = " + shadows.description();
}

// The record

PhotoDevelopmentAdjustment::PhotoDevelopmentAdjustment(CatalogType model) : model_(std::move(model)) {}

std::vector<const AdjustmentGroup*> PhotoDevelopmentAdjustment::adjustmentGroups() const {
    std::vector<const AdjustmentGroup*> groups;
    auto addVignetting = [&] {
        if (vignetting)
            groups.push_back(&*vignetting);
        if (devignetting)
            groups.push_back(&*devignetting);
    };
    switch (model_.rawValue) {
    case 1:  // Aperture
    case 11: // Luminar 4
    case 8:  // Capture One catalog
        groups = {&light, &color, &details, &structure, &effects, &curves, &bwChannelMixer, &hslChannelMixer};
        addVignetting();
        break;
    case 2: // Lightroom Classic has no details entry
        groups = {&light, &color, &structure, &effects, &curves, &bwChannelMixer, &hslChannelMixer};
        addVignetting();
        break;
    case 4: // Apple Photos library
        groups = {&light, &color, &curves, &bwChannelMixer, &details};
        break;
    default:
        groups = {&light, &color};
        break;
    }
    return groups;
}

bool PhotoDevelopmentAdjustment::isEnabled() const {
    for (const auto* group : adjustmentGroups())
        if (group->isEnabled())
            return true;
    return false;
}

bool PhotoDevelopmentAdjustment::isModified() const {
    if (presetName)
        return true;
    for (const auto* group : adjustmentGroups())
        if (group->isModified())
            return true;
    return false;
}

std::string PhotoDevelopmentAdjustment::description() const {
    std::vector<std::string> lines{
        "Basic Develop Settings:",
        "\U0001F4F8 camera WB: " + cameraWB.description(),
        "\U0001F4A1 light: " + light.description(),
        "\U0001F3A8 color: " + color.summary(),
        "\U0001F50E details: " + details.description(),
        "\u26E9 structure: " + structure.description(),
        "\U0001F381 effects: " + effects.description(),
        "\U0001F4C8 curves: " + curves.description(),
        "\U0001F6A5 mixer: " + bwChannelMixer.description(),
    };
    if (levels)
        lines.push_back("\U0001F9EE levels: " + levels->description());
    if (presetName)
        lines.push_back("\U0001F39A preset: " + *presetName + " in collection " +
                        presetCollection.value_or("-"));
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += "\n";
        text += lines[i];
    }
    return text;
}

} // namespace CatalogKit
