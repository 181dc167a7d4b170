/*
 * Draws a glyph image through its closure into a bitmap, keeps one bitmap per scale and paints
 * that into the target rectangle.
 */
#include "Core/UI/GlyphImages/GlyphImage.h"

#include <cmath>

#include "Core/UI/Text/TextAttributes.h"

namespace CoreUI {

GlyphImage::GlyphImage(QSizeF size, Drawer drawer, bool fontSmoothing)
    : size_(size), drawer_(std::move(drawer)), fontSmoothing_(fontSmoothing) {}

QImage GlyphImage::rasterized(qreal scale) const {
    // Written as a negation so that NaN also falls back to 1.0; as a map key it would break the
    // ordering.
    if (!(scale > 0))
        scale = 1.0;
    // Held while the closure draws, so the closure must not rasterise this same image.
    std::lock_guard lock(mutex_);
    auto it = rasters_.find(scale);
    if (it != rasters_.end())
        return it->second;
    // Rounds up so no edge is cut: 10.2 units at scale 2 give 21 pixels.
    const int width = std::max(1, static_cast<int>(std::ceil(size_.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(size_.height() * scale)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TextAttributes::prepareImage(image, scale);
    if (drawer_) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setRenderHint(QPainter::Antialiasing, fontSmoothing_);
        drawer_(painter);
    }
    rasters_.emplace(scale, image);
    return image;
}

void GlyphImage::draw(QPainter& painter, const QRectF& target, qreal scale) const {
    if (size_.isEmpty())
        return;
    painter.drawImage(target, rasterized(scale));
}

} // namespace CoreUI
