#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QString>
#include <QWidget>

#include "Core/UI/Layers/Layer.h"
#include "Core/UI/NumberScroll/ImageCachePolicy.h"
#include "Core/UI/NumberScroll/NumberScrollLayer.h"

namespace CoreUI {

// The control around a rolling-number layer: hosts one NumberScrollLayer,
// forwards its properties and reports its laid-out size as its natural size.
// text, fontSize, textColor and animationDuration are Qt properties, so
// interface files can set them by name.
class NumberScrollView : public QWidget, private LayerDelegate {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(double animationDuration READ animationDuration WRITE setAnimationDuration)

public:
    explicit NumberScrollView(QWidget* parent = nullptr);
    ~NumberScrollView() override;

    const std::shared_ptr<NumberScrollLayer>& numberLayer() const { return layer_; }

    QString text() const { return layer_->text(); }
    void setText(const QString& text);
    qreal fontSize() const { return layer_->fontSize(); }
    void setFontSize(qreal size);
    QColor textColor() const { return layer_->textColor(); }
    void setTextColor(const QColor& color);
    double animationDuration() const { return layer_->animationDuration(); }
    void setAnimationDuration(double seconds) { layer_->setAnimationDuration(seconds); }

    // Our glyph font (hides QWidget's font, which this view does not use).
    const Font& font() const { return layer_->font(); }
    void setFont(const Font& font);
    const TimingFunction& animationCurve() const { return layer_->animationCurve(); }
    void setAnimationCurve(const TimingFunction& curve) { layer_->setAnimationCurve(curve); }
    NumberScrollLayer::AnimationDirection animationDirection() const { return layer_->animationDirection(); }
    void setAnimationDirection(NumberScrollLayer::AnimationDirection direction) {
        layer_->setAnimationDirection(direction);
    }
    const ImageCachePolicy& imageCachePolicy() const { return imageCachePolicy_; }
    void setImageCachePolicy(ImageCachePolicy policy);

    // Not animated: the completion runs before this returns. Animated with a
    // duration of 0: the text is set and no completion follows.
    void setText(const QString& text, bool animated, std::function<void()> completion = {});
    void setFont(const Font& font, const QColor& color);
    void setKerning(double numeric, double alpha);
    void applyImageCachePolicy();

    QSizeF intrinsicContentSize() const { return layer_->boundingSize(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool isFlipped() const { return true; }

    // Design-time sample: red glyphs in the 24-point system font.
    void prepareForInterfaceBuilder();

signals:
    // The natural size changed (after the geometry was invalidated).
    void intrinsicContentSizeInvalidated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layerNeedsDisplay(Layer& layer) override;
    void sizeCheck(const std::function<void()>& change);

    std::shared_ptr<NumberScrollLayer> layer_;
    ImageCachePolicy imageCachePolicy_ = ImageCachePolicy::never();
};

} // namespace CoreUI
