#pragma once

#include <functional>
#include <map>
#include <mutex>

#include <QImage>
#include <QSizeF>

#include "Core/UI/Layers/LayerContents.h"

namespace CoreUI {

// A resolution-independent image: a size in view units and a closure that
// draws it top-down on demand. Rasterised once per scale, when first shown.
class GlyphImage : public LayerContents {
public:
    using Drawer = std::function<void(QPainter&)>;

    GlyphImage(QSizeF size, Drawer drawer, bool fontSmoothing = false);

    QSizeF size() const override { return size_; }
    // Whether the glyphs are drawn with font smoothing (only on an opaque background).
    bool fontSmoothing() const { return fontSmoothing_; }

    // The image at `scale` device pixels per unit (transparent where nothing was drawn).
    QImage rasterized(qreal scale = 1.0) const;
    void draw(QPainter& painter, const QRectF& target, qreal scale) const override;

private:
    QSizeF size_;
    Drawer drawer_;
    bool fontSmoothing_;
    mutable std::mutex mutex_;
    mutable std::map<qreal, QImage> rasters_;
};

} // namespace CoreUI
