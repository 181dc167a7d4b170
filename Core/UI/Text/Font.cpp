/*
 * Implements a font value made of a QFont, its point size, a list of feature selections and a
 * system-interface flag. The with... methods work on a copy and leave the receiver unchanged, so
 * variants can be chained. Equality and hash both disregard the order in which features were
 * added.
 */
#include "Core/UI/Text/Font.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QFontDatabase>

namespace CoreUI {

Font::Font(const QString& family, double pointSize) : font_(family), pointSize_(pointSize) {
    font_.setPointSizeF(pointSize);
}

Font Font::systemFont(double pointSize) {
    Font font;
    font.font_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.font_.setPointSizeF(pointSize);
    font.pointSize_ = pointSize;
    font.systemInterface_ = true;
    return font;
}

bool Font::hasFeature(const FontFeature& feature) const {
    return std::find(features_.begin(), features_.end(), feature) != features_.end();
}

// The flag covers fonts from systemFont, whose family name need not start with a dot; copies carry
// it along.
bool Font::isSystemInterfaceFont() const {
    return systemInterface_ || familyName().startsWith('.');
}

std::optional<Font> Font::withPointSize(double pointSize) const {
    // NaN, infinity, zero and negative sizes all end here, before either stored size is touched.
    if (!std::isfinite(pointSize) || pointSize <= 0)
        return std::nullopt;
    Font font = *this;
    font.pointSize_ = pointSize;
    font.font_.setPointSizeF(pointSize);
    return font;
}

Font Font::withFeature(const FontFeature& feature) const {
    Font font = *this;
    // A descriptor holds one selector per feature type.
    font.features_.erase(std::remove_if(font.features_.begin(), font.features_.end(),
                                        [&](const FontFeature& f) { return f.type == feature.type; }),
                         font.features_.end());
    // The newest selection goes last, so the list order depends on the order of calls.
    font.features_.push_back(feature);
    return font;
}

Font Font::withMonospacedDigits() const {
    return withFeature(monospacedNumbers);
}

Font Font::withVerticallyCenteredColon() const {
    // An empty family name returns the font unchanged even when the system flag is set.
    if (familyName().isEmpty() || !isSystemInterfaceFont())
        return *this;
    return withFeature(verticallyCenteredColon);
}

bool Font::operator==(const Font& other) const {
    if (pointSize_ != other.pointSize_ || systemInterface_ != other.systemInterface_ ||
        !(font_ == other.font_))
        return false;
    if (features_.size() != other.features_.size())
        return false;
    // Equal counts plus one-way containment are enough, because withFeature keeps at most one
    // entry per type.
    return std::all_of(features_.begin(), features_.end(),
                       [&](const FontFeature& f) { return other.hasFeature(f); });
}

std::size_t Font::hash() const {
    std::size_t h = std::hash<std::string>()(font_.key().toStdString());
    h ^= std::hash<double>()(pointSize_) + 0x9e3779b9 + (h << 6) + (h >> 2);
    // Each feature adds its own term, so {6, 0} then {35, 6} gives the same sum as the reverse
    // (inputs 384 and 2246).
    for (const auto& f : features_)
        h += std::hash<int>()(f.type * 64 + f.selector); // order-independent
    return h;
}

} // namespace CoreUI
