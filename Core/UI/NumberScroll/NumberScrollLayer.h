#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Core/UI/GlyphImages/DefaultImageCache.h"
#include "Core/UI/GlyphImages/GlyphImage.h"
#include "Core/UI/Layers/Layer.h"
#include "Core/UI/Layers/TimingFunction.h"
#include "Core/UI/Text/Font.h"
#include "Core/UI/Text/TextAttributes.h"

namespace CoreUI {

// A layer showing a short text in which every ASCII digit is a window onto a
// strip of digit glyphs, so digits roll like an odometer; every other
// character is a static glyph image. Geometry is top-down.
class NumberScrollLayer : public Layer {
public:
    enum class AnimationDirection : int { up = 0, down = 1 };
    static std::optional<AnimationDirection> animationDirection(int rawValue);

    static constexpr int repetitions = 2;

    // The shared DefaultImageCache.
    static std::shared_ptr<NumberScrollLayer> make();
    // `imageCache` may be null: no caching.
    static std::shared_ptr<NumberScrollLayer> make(std::shared_ptr<NumberScrollLayerImageCache> imageCache);
    // The presentation copy of another layer: cache, font, colour, curve,
    // duration and text (nothing laid out).
    static std::shared_ptr<NumberScrollLayer> makeWithLayer(const Layer& other);

    // Archiving under "NumberScrollLayer.font", ".textColor", ".text",
    // ".animationCurve" and ".animationDuration".
    void encode(QVariantMap& archive) const;
    // Null when a key is missing or holds a value of another type.
    static std::shared_ptr<NumberScrollLayer> decode(const QVariantMap& archive);

    // The runtime type name the glyph cache keys start with.
    virtual QString typeName() const { return QStringLiteral("NumberScrollLayer"); }

    // MARK: Properties
    const QString& text() const { return text_; }
    void setText(const QString& text);

    const Font& font() const { return _font; }
    void setFont(const Font& font);
    double fontSize() const { return _font.pointSize(); }
    void setFontSize(double size);
    const QColor& textColor() const { return _textColor; }
    void setTextColor(const QColor& color);
    double numericKerning() const { return _numericKerning; }
    void setNumericKerning(double kerning);
    double alphaKerning() const { return _alphaKerning; }
    void setAlphaKerning(double kerning);
    void setKerning(double numeric, double alpha);
    void setFont(const Font& font, const QColor& color);

    const std::shared_ptr<NumberScrollLayerImageCache>& imageCache() const { return imageCache_; }
    void setImageCache(std::shared_ptr<NumberScrollLayerImageCache> cache);

    void setBackgroundColor(std::optional<QColor> color) override;

    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    // Created on first read: cubic Bézier (0, 0), (0.1, 1.0).
    const TimingFunction& animationCurve() const;
    void setAnimationCurve(const TimingFunction& curve) { animationCurve_ = curve; }
    AnimationDirection animationDirection() const { return animationDirection_; }
    void setAnimationDirection(AnimationDirection direction) { animationDirection_ = direction; }

    QSizeF boundingSize() const { return boundingSize_; }
    const std::vector<std::shared_ptr<Layer>>& contentLayers() const { return contentLayers_; }

    // Rolls every digit one turn onto its current value, leftmost first.
    // Nothing happens (and no completion follows) when the duration is 0.
    void animateDigits(std::function<void()> completion = {});
    static void evictSharedImageCache();

    // MARK: Layout
    // The text split into user-perceived characters.
    QStringList characters() const;
    static bool isDigit(const QString& character);
    static bool shouldCenterColon(int index, const QStringList& characters);
    void layoutCharacters();
    void showCurrentDigits();
    void refreshContents();
    // Returns every cache hold the layer has and forgets the digit strip.
    void invalidateImages();

    // MARK: Glyph images
    const std::shared_ptr<const GlyphImage>& digitsImage();
    QSizeF digitCellSize();
    QRectF digitBounds(int digit);
    TextAttributes textAttributes(const Font& font) const;
    std::shared_ptr<const GlyphImage> makeDigitsImage(const Font& font);
    std::shared_ptr<const GlyphImage> characterImage(const QString& character, const Font& font);

    // Holds kept for the cache (for inspection).
    const std::shared_ptr<GlyphImageBox>& cachedDigitsImageBox() const { return _cachedDigitsImageBox; }
    const std::vector<std::shared_ptr<GlyphImageBox>>& cachedCharacterImageBoxes() const {
        return _cachedCharacterImageBoxes;
    }

protected:
    explicit NumberScrollLayer(std::shared_ptr<NumberScrollLayerImageCache> imageCache);

private:
    void fullRebuild();
    std::optional<QColor> glyphBackground() const;
    std::shared_ptr<Layer> makeDigitCell(double x);
    std::shared_ptr<Layer> makeCharacterLayer(const QString& character, bool centerColon, double x);

    std::shared_ptr<NumberScrollLayerImageCache> imageCache_;
    QString text_;
    std::shared_ptr<GlyphImageBox> _cachedDigitsImageBox;
    std::vector<std::shared_ptr<GlyphImageBox>> _cachedCharacterImageBoxes;
    QColor _textColor = Qt::black;
    double _numericKerning = 0;
    double _alphaKerning = 0;
    Font _font;
    double animationDuration_ = 1.0;
    mutable std::optional<TimingFunction> animationCurve_;
    AnimationDirection animationDirection_ = AnimationDirection::up;
    std::shared_ptr<const GlyphImage> _digitsImage;
    std::vector<std::shared_ptr<Layer>> contentLayers_;
    QSizeF boundingSize_{0, 0};
};

} // namespace CoreUI
