#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <QColor>
#include <QString>

#include "Core/UI/GlyphImages/AcquireRelinquishBox.h"
#include "Core/UI/GlyphImages/GlyphImage.h"
#include "Core/UI/Text/Font.h"

namespace CoreUI {

using GlyphImageBox = AcquireRelinquishBox<std::shared_ptr<const GlyphImage>>;

// What a glyph image was drawn from. Two absent colours are equal.
struct CacheKey {
    QString key;
    Font font;
    QColor color;
    std::optional<QColor> backgroundColor;
    std::optional<QColor> fontSmoothingBackgroundColor;

    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& key) const;
};

// Where rolling-number layers find and share their glyph images.
class NumberScrollLayerImageCache {
public:
    virtual ~NumberScrollLayerImageCache() = default;
    // The stored box, or none. Does not acquire.
    virtual std::shared_ptr<GlyphImageBox>
    imageBox(const QString& key, const Font& font, const QColor& color,
             const std::optional<QColor>& backgroundColor,
             const std::optional<QColor>& fontSmoothingBackgroundColor) = 0;
    // Boxes `image` (count 1, the caller's hold), stores and returns the box.
    virtual std::shared_ptr<GlyphImageBox>
    storeImage(std::shared_ptr<const GlyphImage> image, const QString& key, const Font& font,
               const QColor& color, const std::optional<QColor>& backgroundColor,
               const std::optional<QColor>& fontSmoothingBackgroundColor) = 0;
    // Drops stored boxes nobody holds.
    virtual void evict() = 0;
};

} // namespace CoreUI
