#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

namespace CoreUI {

// What a layer shows as its contents: an image drawn on demand at the
// resolution of the device it lands on.
class LayerContents {
public:
    virtual ~LayerContents() = default;
    // Size in view units.
    virtual QSizeF size() const = 0;
    // `scale` is the device pixels per view unit of the painter's device.
    virtual void draw(QPainter& painter, const QRectF& target, qreal scale) const = 0;
};

} // namespace CoreUI
