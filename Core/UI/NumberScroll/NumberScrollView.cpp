/*
 * Hosts one rolling-digit layer in a Qt widget and keeps the widget's geometry in step with it.
 * Setters that can change the laid-out size go through sizeCheck, which compares the layer's
 * bounding size before and after and tells Qt if it moved; a colour-only change skips that step.
 * Redraw requests come back through layerNeedsDisplay, which schedules a repaint, and paintEvent
 * then renders the layer at the animation driver's current time.
 */
#include "Core/UI/NumberScroll/NumberScrollView.h"

#include <cmath>

#include <QPainter>

#include "Core/UI/Layers/AnimationDriver.h"
#include "Core/UI/Layers/Transaction.h"

namespace CoreUI {

NumberScrollView::NumberScrollView(QWidget* parent) : QWidget(parent), layer_(NumberScrollLayer::make()) {
    layer_->setDelegate(this);
    layer_->setFrame(QRectF(rect()));
    setFont(Font::systemFont(48));
    // make() starts the layer on the shared cache, while the policy member starts as never, so the
    // two must be brought into line here.
    applyImageCachePolicy();
}

NumberScrollView::~NumberScrollView() {
    // numberLayer() hands out shared ownership, so the layer can outlive the view and must not
    // keep a pointer to it.
    layer_->setDelegate(nullptr);
    layer_->invalidateImages();
}

// The size is read as soon as `change` returns, so the change has to be complete by then. Going
// from 40x20 to 40x20 emits nothing.
void NumberScrollView::sizeCheck(const std::function<void()>& change) {
    const QSizeF before = layer_->boundingSize();
    change();
    const QSizeF after = layer_->boundingSize();
    if (before.width() != after.width() || before.height() != after.height()) {
        updateGeometry();
        emit intrinsicContentSizeInvalidated();
    }
}

void NumberScrollView::setText(const QString& text) {
    sizeCheck([&] { layer_->setText(text); });
}

void NumberScrollView::setFontSize(qreal size) {
    sizeCheck([&] { layer_->setFontSize(size); });
}

void NumberScrollView::setTextColor(const QColor& color) {
    Transaction::withoutActions([&] { layer_->setTextColor(color); });
}

void NumberScrollView::setFont(const Font& font) {
    sizeCheck([&] { layer_->setFont(font); });
}

void NumberScrollView::setImageCachePolicy(ImageCachePolicy policy) {
    imageCachePolicy_ = std::move(policy);
    applyImageCachePolicy();
}

void NumberScrollView::setText(const QString& text, bool animated, std::function<void()> completion) {
    // The new text is laid out first, so a size change is reported before the digits start rolling
    // onto it.
    setText(text);
    if (!animated) {
        if (completion)
            completion();
        return;
    }
    if (layer_->animationDuration() == 0)
        return;
    layer_->animateDigits(std::move(completion));
}

void NumberScrollView::setFont(const Font& font, const QColor& color) {
    sizeCheck([&] { Transaction::withoutActions([&] { layer_->setFont(font, color); }); });
}

void NumberScrollView::setKerning(double numeric, double alpha) {
    sizeCheck([&] { Transaction::withoutActions([&] { layer_->setKerning(numeric, alpha); }); });
}

void NumberScrollView::applyImageCachePolicy() {
    // Holds are returned before the swap, while the layer still points at the cache they were
    // taken from.
    layer_->invalidateImages();
    switch (imageCachePolicy_.kind()) {
    case ImageCachePolicy::Kind::custom:
        layer_->setImageCache(imageCachePolicy_.cache());
        break;
    case ImageCachePolicy::Kind::never:
        layer_->setImageCache(nullptr);
        break;
    case ImageCachePolicy::Kind::global:
        layer_->setImageCache(DefaultImageCache::shared());
        break;
    }
}

QSize NumberScrollView::sizeHint() const {
    const QSizeF size = intrinsicContentSize();
    // Rounded up so that no fraction of a glyph is cut off: 40.2 x 18 becomes 41 x 18.
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void NumberScrollView::prepareForInterfaceBuilder() {
    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    Transaction::withoutActions([&] { layer_->setTextColor(red); });
    setFont(Font::systemFont(24), red);
}

void NumberScrollView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The layer is the view's own: its frame origin is the view's top-left.
    painter.translate(-layer_->frame().topLeft());
    layer_->render(painter, AnimationDriver::shared().now(), devicePixelRatioF());
}

void NumberScrollView::resizeEvent(QResizeEvent*) {
    Transaction::withoutActions([this] { layer_->setFrame(QRectF(QPointF(0, 0), QSizeF(size()))); });
}

void NumberScrollView::layerNeedsDisplay(Layer&) {
    update();
}

} // namespace CoreUI
