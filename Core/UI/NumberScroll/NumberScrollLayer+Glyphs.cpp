// Glyph images of the rolling-number layer: the digit strip and the images of
// other characters, shared through the layer's image cache.
#include <cmath>

#include <QFontMetricsF>

#include "Core/UI/NumberScroll/NumberScrollLayer.h"

namespace CoreUI {

// Only a fully opaque background is painted into the glyph images, which are then flagged as
// opaque. With an alpha of 0.5 the result is empty and the images stay transparent over the
// layer's own background.
std::optional<QColor> NumberScrollLayer::glyphBackground() const {
    const auto& background = backgroundColor();
    if (background && background->alphaF() == 1.0)
        return background;
    return std::nullopt;
}

TextAttributes NumberScrollLayer::textAttributes(const Font& font) const {
    ParagraphStyle style;
    style.alignment = ParagraphStyle::Alignment::center;
    style.lineBreakMode = ParagraphStyle::LineBreakMode::clipping;
    style.lineSpacing = 0;
    style.paragraphSpacingBefore = 0;
    style.lineHeightMultiple = font.pointSize();
    style.maximumLineHeight = font.pointSize();
    return TextAttributes{font, style, _textColor};
}

// Built on first use and kept until invalidateImages resets it. The reference is to the member
// itself, so a later reset changes what it shows.
const std::shared_ptr<const GlyphImage>& NumberScrollLayer::digitsImage() {
    if (!_digitsImage)
        _digitsImage = makeDigitsImage(_font);
    return _digitsImage;
}

// Dividing the strip height by 20 gives one cell only while the strip holds two copies of the
// digits, so `repetitions` has to stay 2. A strip 400 high gives cells 20 high.
QSizeF NumberScrollLayer::digitCellSize() {
    const QSizeF strip = digitsImage()->size();
    return QSizeF(strip.width(), strip.height() / 10.0 * 0.5);
}

// Picks the digit from the first copy: with cells 20 high, digit 3 starts at y = 60.
QRectF NumberScrollLayer::digitBounds(int digit) {
    const QSizeF cell = digitCellSize();
    return QRectF(0, digit * cell.height(), cell.width(), cell.height());
}

std::shared_ptr<const GlyphImage> NumberScrollLayer::makeDigitsImage(const Font& font) {
    const QString key = typeName() + ".digits";
    const auto background = glyphBackground();
    if (imageCache_) {
        if (auto box = imageCache_->imageBox(key, font, _textColor, background, std::nullopt)) {
            // The box is remembered so that invalidateImages can relinquish the image when this
            // layer no longer needs it.
            _cachedDigitsImageBox = box;
            return box->acquire();
        }
    }
    const TextAttributes attributes = textAttributes(font);
    // The cell takes the widest and tallest digit, rounded up, so each digit fits the same cell
    // and one row height serves the whole strip.
    double widest = 0, tallest = 0;
    for (int d = 0; d < 10; ++d) {
        const QSizeF size = attributes.measure(QString::number(d));
        widest = std::max(widest, size.width());
        tallest = std::max(tallest, size.height());
    }
    const double cellWidth = std::ceil(widest);
    const double cellHeight = std::ceil(tallest);
    auto image = std::make_shared<const GlyphImage>(
        QSizeF(cellWidth, cellHeight * 10 * repetitions),
        [attributes, background, cellWidth, cellHeight](QPainter& painter) {
            if (background)
                painter.fillRect(QRectF(0, 0, cellWidth, cellHeight * 10 * repetitions), *background);
            // y runs on across the copies, so digit 3 of the second copy lies 13 cells down.
            double y = 0;
            for (int copy = 0; copy < repetitions; ++copy) {
                for (int d = 0; d < 10; ++d, y += cellHeight)
                    attributes.draw(painter, QString::number(d), QRectF(0, y, cellWidth, cellHeight));
            }
        },
        background.has_value());
    if (imageCache_)
        _cachedDigitsImageBox =
            imageCache_->storeImage(image, key, font, _textColor, background, std::nullopt);
    return image;
}

// Looks in the cache first and otherwise builds an image as wide as the character and as high as a
// digit cell, so characters and digits line up in a row. The font is part of the lookup, which
// separates a centred colon from a plain one.
std::shared_ptr<const GlyphImage> NumberScrollLayer::characterImage(const QString& character,
                                                                    const Font& font) {
    const QString key = typeName() + ".characters." + character;
    const auto background = glyphBackground();
    if (imageCache_) {
        if (auto box = imageCache_->imageBox(key, font, _textColor, background, std::nullopt)) {
            _cachedCharacterImageBoxes.push_back(box);
            return box->acquire();
        }
    }
    const TextAttributes attributes = textAttributes(font);
    const QSizeF measured = attributes.measure(character);
    const double width = std::ceil(measured.width());
    const double cellHeight = digitCellSize().height();
    // Centres the text vertically: in a cell 20 high, text 16 high starts at y = 2. Text taller
    // than the cell gives a negative start.
    const double top = (cellHeight - measured.height()) * 0.5;
    // Our fonts carry no alternative colon glyph: the feature is drawn by
    // moving the colon's ink centre onto the digits' ink centre.
    double colonShift = 0;
    if (character == QStringLiteral(":") && font.hasFeature(Font::verticallyCenteredColon)) {
        QFontMetricsF metrics(font.qFont(), &TextAttributes::referenceDevice());
        // Qt's y axis points down from the baseline, so both centres are normally negative. A
        // digit centre at -5 and a colon centre at -3 give a shift of -2, which is upwards.
        colonShift = metrics.tightBoundingRect(QStringLiteral("0")).center().y() -
                     metrics.tightBoundingRect(QStringLiteral(":")).center().y();
    }
    auto image = std::make_shared<const GlyphImage>(
        QSizeF(width, cellHeight),
        [attributes, background, character, width, cellHeight, top, measured, colonShift](QPainter& painter) {
            if (background)
                painter.fillRect(QRectF(0, 0, width, cellHeight), *background);
            attributes.draw(painter, character, QRectF(0, top, width, measured.height()), colonShift);
        },
        background.has_value());
    if (imageCache_)
        _cachedCharacterImageBoxes.push_back(
            imageCache_->storeImage(image, key, font, _textColor, background, std::nullopt));
    return image;
}

} // namespace CoreUI
