#pragma once

#include <memory>

#include <QColor>
#include <QWidget>

#include "Core/UI/Layers/GradientLayer.h"
#include "Core/UI/Layers/Layer.h"

namespace CoreUI {

// A view filled with a two-colour linear gradient. Its six properties are Qt
// properties, so interface files can set them by name. Property changes take
// effect at the next layout pass; size changes resize the gradient at once.
class GradientView : public QWidget, private LayerDelegate {
    Q_OBJECT
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor)
    Q_PROPERTY(qreal startPointX READ startPointX WRITE setStartPointX)
    Q_PROPERTY(qreal startPointY READ startPointY WRITE setStartPointY)
    Q_PROPERTY(qreal endPointX READ endPointX WRITE setEndPointX)
    Q_PROPERTY(qreal endPointY READ endPointY WRITE setEndPointY)

public:
    explicit GradientView(QWidget* parent = nullptr);
    GradientView(const QRect& frame, QWidget* parent = nullptr);
    ~GradientView() override;

    QColor topColor() const { return topColor_; }
    void setTopColor(const QColor& color);
    QColor bottomColor() const { return bottomColor_; }
    void setBottomColor(const QColor& color);
    qreal startPointX() const { return startPointX_; }
    void setStartPointX(qreal value);
    qreal startPointY() const { return startPointY_; }
    void setStartPointY(qreal value);
    qreal endPointX() const { return endPointX_; }
    void setEndPointX(qreal value);
    qreal endPointY() const { return endPointY_; }
    void setEndPointY(qreal value);

    // The view's own layer and the gradient sublayer it owns.
    const std::shared_ptr<Layer>& layer() const { return layer_; }
    const std::shared_ptr<GradientLayer>& gradientLayer() const { return gradientLayer_; }

    QRect frame() const { return geometry(); }
    // Resizes the gradient at once, also while the view is hidden (Qt defers
    // resize events of hidden widgets).
    void setFrame(const QRect& frame);

    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout();
    void layoutIfNeeded();
    // Applies the properties to the gradient layer.
    virtual void layout();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void commonSetUp();
    void resizeGradientLayer();
    void layerNeedsDisplay(Layer& layer) override;

    std::shared_ptr<Layer> layer_;
    std::shared_ptr<GradientLayer> gradientLayer_;
    QColor topColor_ = Qt::red;
    QColor bottomColor_ = Qt::yellow;
    qreal startPointX_ = 0;
    qreal startPointY_ = 0.5;
    qreal endPointX_ = 1.0;
    qreal endPointY_ = 0.5;
    bool needsLayout_ = false;
    bool layoutRequestPosted_ = false;
};

} // namespace CoreUI
