#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Core/UI/GlyphImages/NumberScrollLayerImageCache.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreUI {

// The in-memory glyph image cache. Entries stay until evict() drops those
// whose box nobody holds. The dictionary is only touched on the cache's
// serial queue "DefaultImageCache.queue".
class DefaultImageCache : public NumberScrollLayerImageCache {
public:
    DefaultImageCache() = default;
    // One cache for every layer that asks for the shared one; lives until the process ends.
    static const std::shared_ptr<DefaultImageCache>& shared();

    std::shared_ptr<GlyphImageBox>
    imageBox(const QString& key, const Font& font, const QColor& color,
             const std::optional<QColor>& backgroundColor,
             const std::optional<QColor>& fontSmoothingBackgroundColor) override;
    std::shared_ptr<GlyphImageBox>
    storeImage(std::shared_ptr<const GlyphImage> image, const QString& key, const Font& font,
               const QColor& color, const std::optional<QColor>& backgroundColor,
               const std::optional<QColor>& fontSmoothingBackgroundColor) override;
    // Asynchronous: returns at once; later lookups see the result.
    void evict() override;

    std::size_t count();

private:
    const Platform::DispatchQueue& queue();

    std::unordered_map<CacheKey, std::shared_ptr<GlyphImageBox>, CacheKeyHash> cachedImages_;
    std::once_flag queueOnce_;
    // Declared last: it goes first, finishing queued evictions while the dictionary lives.
    std::optional<Platform::DispatchQueue> queue_;
};

} // namespace CoreUI
