#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QFont>
#include <QString>

namespace CoreUI {

// A typographic feature selection (feature type and selector numbers).
struct FontFeature {
    int type = 0;
    int selector = 0;
    bool operator==(const FontFeature&) const = default;
};

// A font in view units (one point is one view unit) with the feature
// settings of its descriptor. Values compare equal when family, size, style
// and features are equal.
class Font {
public:
    Font(const QString& family, double pointSize);
    // The interface font of the system; it counts as a system interface
    // font, as do families whose name begins with ".".
    static Font systemFont(double pointSize);

    QString familyName() const { return font_.family(); }
    double pointSize() const { return pointSize_; }
    const std::vector<FontFeature>& features() const { return features_; }
    bool hasFeature(const FontFeature& feature) const;
    bool isSystemInterfaceFont() const;

    // The same descriptor at another size; none for a size no font can have.
    std::optional<Font> withPointSize(double pointSize) const;
    // Number spacing (6) set to monospaced numbers (0).
    Font withMonospacedDigits() const;
    // For system interface fonts, stylistic alternatives (35) set 6, which
    // draws the colon vertically centred; any other font is returned unchanged.
    Font withVerticallyCenteredColon() const;

    // The Qt font to draw with on a 72-dpi device (see TextAttributes).
    const QFont& qFont() const { return font_; }

    bool operator==(const Font& other) const;
    std::size_t hash() const;

    static constexpr FontFeature monospacedNumbers{6, 0};
    static constexpr FontFeature verticallyCenteredColon{35, 6};

private:
    Font() = default;
    Font withFeature(const FontFeature& feature) const;

    QFont font_;
    double pointSize_ = 0;
    std::vector<FontFeature> features_;
    bool systemInterface_ = false;
};

} // namespace CoreUI
