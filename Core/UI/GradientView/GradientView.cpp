/*
 * Shows a gradient sublayer inside a widget and separates property changes from their effect. A
 * setter stores its value and marks the layout as pending; a posted LayoutRequest or the next
 * paint, whichever comes first, copies all the values to the gradient layer. Geometry takes a
 * shorter path and resizes both layers directly. Repaint requests from the view's layer come back
 * through the delegate call and become widget updates.
 */
#include "Core/UI/GradientView/GradientView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

#include "Core/UI/Layers/AnimationDriver.h"
#include "Core/UI/Layers/Transaction.h"

namespace CoreUI {

GradientView::GradientView(QWidget* parent) : QWidget(parent) {
    commonSetUp();
}

GradientView::GradientView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    commonSetUp();
}

GradientView::~GradientView() {
    // layer() hands out shared ownership, so the layer can outlive the view and must not keep a
    // pointer to it.
    layer_->setDelegate(nullptr);
}

void GradientView::commonSetUp() {
    layer_ = Layer::make();
    layer_->setDelegate(this);
    gradientLayer_ = GradientLayer::make();
    layer_->addSublayer(gradientLayer_);
    layer_->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    resizeGradientLayer();
    // Defers the first layout until after construction, so an override of the virtual layout() in
    // a subclass is reached.
    setNeedsLayout();
}

void GradientView::setTopColor(const QColor& color) {
    topColor_ = color;
    setNeedsLayout();
}
void GradientView::setBottomColor(const QColor& color) {
    bottomColor_ = color;
    setNeedsLayout();
}
void GradientView::setStartPointX(qreal value) {
    startPointX_ = value;
    setNeedsLayout();
}
void GradientView::setStartPointY(qreal value) {
    startPointY_ = value;
    setNeedsLayout();
}
void GradientView::setEndPointX(qreal value) {
    endPointX_ = value;
    setNeedsLayout();
}
void GradientView::setEndPointY(qreal value) {
    endPointY_ = value;
    setNeedsLayout();
}

void GradientView::setNeedsLayout() {
    needsLayout_ = true;
    // One posted event serves a whole run of changes: setting all six properties in a row posts
    // one LayoutRequest. Without an application object nothing is posted, and the pending flag
    // waits for a paint or an explicit layoutIfNeeded().
    if (!layoutRequestPosted_ && QCoreApplication::instance() != nullptr) {
        layoutRequestPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    update();
}

void GradientView::layoutIfNeeded() {
    if (!needsLayout_)
        return;
    // Cleared before layout(), so a setNeedsLayout() made during the layout stays pending for
    // another pass.
    needsLayout_ = false;
    layout();
}

void GradientView::layout() {
    gradientLayer_->setColors({topColor_, bottomColor_});
    gradientLayer_->setStartPoint(QPointF(startPointX_, startPointY_));
    gradientLayer_->setEndPoint(QPointF(endPointX_, endPointY_));
    gradientLayer_->setCornerRadius(layer_ ? layer_->cornerRadius() : 0);
    gradientLayer_->setShadowOpacity(1.0);
}

void GradientView::setFrame(const QRect& frame) {
    setGeometry(frame);
    layer_->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    resizeGradientLayer();
}

void GradientView::resizeGradientLayer() {
    Transaction::withoutActions([this] { gradientLayer_->setFrame(QRectF(QPointF(0, 0), QSizeF(size()))); });
}

bool GradientView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutRequestPosted_ = false;
        layoutIfNeeded();
    }
    return QWidget::event(event);
}

void GradientView::paintEvent(QPaintEvent*) {
    layoutIfNeeded();
    QPainter painter(this);
    layer_->render(painter, AnimationDriver::shared().now(), devicePixelRatioF());
}

void GradientView::resizeEvent(QResizeEvent*) {
    layer_->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    resizeGradientLayer();
}

void GradientView::layerNeedsDisplay(Layer&) {
    update();
}

} // namespace CoreUI
