#pragma once

#include <vector>

#include <QColor>
#include <QPointF>

#include "Core/UI/Layers/Layer.h"

namespace CoreUI {

// A layer filled with a linear gradient between evenly spaced colours. Start
// and end points are in the layer's unit space: (0, 0) top-left, (1, 1)
// bottom-right.
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> make();

    const std::vector<QColor>& colors() const { return colors_; }
    void setColors(std::vector<QColor> colors);
    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(QPointF point);
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(QPointF point);

protected:
    GradientLayer() = default;
    void drawContents(QPainter& painter, const QRectF& rect, qreal scale) const override;

private:
    std::vector<QColor> colors_;
    QPointF startPoint_{0.5, 0.0};
    QPointF endPoint_{0.5, 1.0};
};

} // namespace CoreUI
