/*
 * Measures and draws single lines of text in view units by fixing the resolution at 72 dpi, where
 * one point is one pixel before scaling. draw takes its line height from measure, so layout and
 * painting agree on where the baseline falls. Images drawn into should go through prepareImage
 * first, since point sizes are resolved against the painter's device.
 */
#include "Core/UI/Text/TextAttributes.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QImage>

namespace CoreUI {

namespace {
constexpr int kDotsPerMeter72 = 2835; // 72 dpi
}

QPaintDevice& TextAttributes::referenceDevice() {
    // Allocated once and not deleted, so the returned reference stays valid until the process
    // ends.
    static QImage* device = [] {
        auto* image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image->setDotsPerMeterX(kDotsPerMeter72);
        image->setDotsPerMeterY(kDotsPerMeter72);
        return image;
    }();
    return *device;
}

void TextAttributes::prepareImage(QImage& image, qreal scale) {
    image.setDotsPerMeterX(kDotsPerMeter72);
    image.setDotsPerMeterY(kDotsPerMeter72);
    image.setDevicePixelRatio(scale);
}

QSizeF TextAttributes::measure(const QString& text) const {
    QFontMetricsF metrics(font.qFont(), &referenceDevice());
    double height = metrics.ascent() + metrics.descent();
    if (paragraphStyle.lineHeightMultiple > 0)
        height *= paragraphStyle.lineHeightMultiple;
    // The cap applies after the multiple: a natural height of 20 with multiple 1.5 and maximum 24
    // gives 30, then 24.
    if (paragraphStyle.maximumLineHeight > 0)
        height = std::min(height, paragraphStyle.maximumLineHeight);
    return QSizeF(metrics.horizontalAdvance(text), height);
}

void TextAttributes::draw(QPainter& painter, const QString& text, const QRectF& rect, double yOffset) const {
    QFontMetricsF metrics(font.qFont(), &referenceDevice());
    const double width = metrics.horizontalAdvance(text);
    double x = rect.left();
    switch (paragraphStyle.alignment) {
    case ParagraphStyle::Alignment::center:
        // Text wider than the rect gives a negative shift and overhangs both sides equally.
        x += (rect.width() - width) / 2;
        break;
    case ParagraphStyle::Alignment::right:
        x += rect.width() - width;
        break;
    default:
        break;
    }
    const double lineHeight = measure(text).height();
    // Height added by the multiple ends up above the glyphs: top 0, line height 24 and descent 5
    // put the baseline at 19. The clip below uses `rect` itself, so yOffset can push glyphs out of
    // view.
    const double baseline = rect.top() + lineHeight - metrics.descent() + yOffset;
    painter.save();
    if (paragraphStyle.lineBreakMode == ParagraphStyle::LineBreakMode::clipping)
        painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(font.qFont());
    painter.setPen(foregroundColor);
    painter.drawText(QPointF(x, baseline), text);
    painter.restore();
}

} // namespace CoreUI
