#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "Core/UI/Text/Font.h"

namespace CoreUI {

struct ParagraphStyle {
    enum class Alignment { natural, left, center, right };
    enum class LineBreakMode { wordWrapping, clipping };

    Alignment alignment = Alignment::natural;
    LineBreakMode lineBreakMode = LineBreakMode::wordWrapping;
    double lineSpacing = 0;
    double paragraphSpacingBefore = 0;
    // 0 means the font's natural line height.
    double lineHeightMultiple = 0;
    // 0 means no maximum.
    double maximumLineHeight = 0;

    bool operator==(const ParagraphStyle&) const = default;
};

// The attributes one line of glyph text is measured and drawn with. Text is
// laid out in view units: fonts measure on a 72-dpi device, so a font of
// 12 points is 12 units high.
struct TextAttributes {
    Font font;
    ParagraphStyle paragraphStyle;
    QColor foregroundColor;

    // Width is the advance of the text; height is the line height after the
    // paragraph style's multiple and maximum.
    QSizeF measure(const QString& text) const;
    // Draws one line into `rect` (top-down), aligned and clipped as the style
    // says, the baseline one descent above the bottom of the line. `yOffset`
    // moves the glyphs only.
    void draw(QPainter& painter, const QString& text, const QRectF& rect, double yOffset = 0) const;

    // The painter device fonts are measured against.
    static QPaintDevice& referenceDevice();
    // Sets up `image` (size in pixels for `scale`) to draw text in view units.
    static void prepareImage(QImage& image, qreal scale);
};

} // namespace CoreUI
