#include "CatalogKit/Adjustments/LocalAdjustments.h"

#include <array>
#include <cstdio>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"

namespace CatalogKit {

namespace {
const char* onOff(bool value) {
    return value ? "On" : "Off";
}
std::string optionalNumber(const std::optional<double>& value) {
    return value ? formatNumber("%9.3f", *value) : "-";
}
} // namespace

std::string LevelsDevelopmentAdjustment::Channel::description() const {
    std::array<char, 256> buffer{};
    std::snprintf(buffer.data(), buffer.size(),
                  "0%%: %.3f -> %.3f - 25%%: %.3f -> %.3f - 50%%: %.3f -> %.3f - 75%%: %.3f -> %.3f - 100%%: "
                  "%.3f -> %.3f",
                  low.src, low.dest, shadow.src, shadow.dest, mid.src, mid.dest, highlight.src,
                  highlight.dest, high.src, high.dest);
    return buffer.data();
}

LevelsDevelopmentAdjustment::LevelsDevelopmentAdjustment(CatalogType model) : model_(std::move(model)) {}

bool LevelsDevelopmentAdjustment::isModified() const {
    const auto identity = Channel::identity();
    return redChannel != identity || greenChannel != identity || blueChannel != identity ||
           luminanceChannel != identity;
}

std::string LevelsDevelopmentAdjustment::description() const {
    return std::string("LevelsAdjustments[") + onOff(isEnabled_) +
           "]\n  \U0001F7E5: " + redChannel.description() + "\n  \U0001F7E9: " + greenChannel.description() +
           "\n  \U0001F7E6: " + blueChannel.description() +
           "\n  \U0001F308: " + luminanceChannel.description();
}

std::string LocalDevelopmentAdjustment::description() const {
    return std::string("LocalAdjustments[") + onOff(isEnabled_) + "]";
}

std::string CountedCorrections::text(const char* title, const char* countName, std::int64_t count) const {
    return std::string(title) + "[" + onOff(isEnabled_) + "] " + countName + "=" + std::to_string(count);
}

namespace {
struct VignettingCase {
    VignettingType value;
    const char* text;
};
constexpr VignettingCase kVignettingTypes[] = {
    {VignettingType::Exposure, "Exposure"},
    {VignettingType::Gamma, "Gamma"},
    {VignettingType::HighlightPriority, "HighlightPriority"},
    {VignettingType::ColorPriority, "ColorPriority"},
    {VignettingType::PaintOverlay, "PaintOverlay"},
    {VignettingType::Circular, "Circular"},
    {VignettingType::CircularOnCrop, "CircularOnCrop"},
    {VignettingType::EllipticOnCrop, "EllipticOnCrop"},
    {VignettingType::AppDefault, "AppDefault"},
};
} // namespace

const std::vector<VignettingType>& VignettingTypes::allCases() {
    static const std::vector<VignettingType> all = [] {
        std::vector<VignettingType> values;
        for (const auto& c : kVignettingTypes)
            values.push_back(c.value);
        return values;
    }();
    return all;
}

std::string VignettingTypes::rawValue(VignettingType type) {
    for (const auto& c : kVignettingTypes)
        if (c.value == type)
            return c.text;
    return "AppDefault";
}

std::optional<VignettingType> VignettingTypes::fromRawValue(const std::string& text) {
    for (const auto& c : kVignettingTypes)
        if (text == c.text)
            return c.value;
    return std::nullopt;
}

std::string CreativeVignetting::description() const {
    return std::string("CreativeVignetting[") + onOff(isEnabled_) + "] amount = " + optionalNumber(amount) +
           " | midpoint = " + optionalNumber(midpoint) + " | feather = " + optionalNumber(feather) +
           " | roundness = " + optionalNumber(roundness) + " | highlights = " + optionalNumber(highlights) +
           " | type = " + VignettingTypes::rawValue(type);
}

} // namespace CatalogKit
