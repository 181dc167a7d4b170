/*
 * Fills a rounded rectangle with a linear gradient whose end points are given as fractions of the
 * layer's size. Each setter requests a repaint, and the drawing reads the stored values afresh
 * each time.
 */
#include "Core/UI/Layers/GradientLayer.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace CoreUI {

std::shared_ptr<GradientLayer> GradientLayer::make() {
    return std::shared_ptr<GradientLayer>(new GradientLayer());
}

void GradientLayer::setColors(std::vector<QColor> colors) {
    colors_ = std::move(colors);
    setNeedsDisplay();
}

void GradientLayer::setStartPoint(QPointF point) {
    startPoint_ = point;
    setNeedsDisplay();
}

void GradientLayer::setEndPoint(QPointF point) {
    endPoint_ = point;
    setNeedsDisplay();
}

void GradientLayer::drawContents(QPainter& painter, const QRectF& rect, qreal) const {
    if (colors_.empty() || rect.isEmpty())
        return;
    auto toRect = [&](QPointF unit) {
        // In a 200 by 100 rectangle at the origin, (0, 0.5) maps to (0, 50) and (1, 0.5) to (200,
        // 50).
        return QPointF(rect.left() + unit.x() * rect.width(), rect.top() + unit.y() * rect.height());
    };
    QLinearGradient gradient(toRect(startPoint_), toRect(endPoint_));
    // A single colour fills both ends; the even spacing below would divide 0 by 0. Three colours
    // land at 0, 0.5 and 1.
    if (colors_.size() == 1) {
        gradient.setColorAt(0, colors_.front());
        gradient.setColorAt(1, colors_.front());
    } else {
        for (std::size_t i = 0; i < colors_.size(); ++i)
            gradient.setColorAt(static_cast<double>(i) / static_cast<double>(colors_.size() - 1), colors_[i]);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius(), cornerRadius());
    painter.fillPath(path, gradient);
    painter.restore();
}

} // namespace CoreUI
