/*
 * Maps everything a glyph image was drawn from to a counted box, so that equal requests share one
 * image. Lookups and stores run synchronously on one serial queue and eviction runs asynchronously
 * on the same queue, so they never overlap and need no lock of their own.
 */
#include "Core/UI/GlyphImages/DefaultImageCache.h"

#include <functional>
#include <vector>

namespace CoreUI {

std::size_t CacheKeyHash::operator()(const CacheKey& key) const {
    auto mix = [](std::size_t h, std::size_t v) {
        return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    };
    std::size_t h = std::hash<std::string>()(key.key.toStdString());
    h = mix(h, key.font.hash());
    h = mix(h, key.color.rgba64());
    // An absent colour mixes in 0 and a present one its value plus 1, so transparent black (0)
    // gives 1 and differs from none. Opaque white wraps round to 0; that is a mere collision,
    // which the key's equality resolves.
    h = mix(h, key.backgroundColor ? key.backgroundColor->rgba64() + 1 : 0);
    h = mix(h, key.fontSmoothingBackgroundColor ? key.fontSmoothingBackgroundColor->rgba64() + 1 : 0);
    return h;
}

const std::shared_ptr<DefaultImageCache>& DefaultImageCache::shared() {
    static const auto* cache = new std::shared_ptr<DefaultImageCache>(std::make_shared<DefaultImageCache>());
    return *cache;
}

const Platform::DispatchQueue& DefaultImageCache::queue() {
    std::call_once(queueOnce_, [this] { queue_.emplace("DefaultImageCache.queue"); });
    return *queue_;
}

std::shared_ptr<GlyphImageBox>
DefaultImageCache::imageBox(const QString& key, const Font& font, const QColor& color,
                            const std::optional<QColor>& backgroundColor,
                            const std::optional<QColor>& fontSmoothingBackgroundColor) {
    CacheKey cacheKey{key, font, color, backgroundColor, fontSmoothingBackgroundColor};
    return queue().sync([&]() -> std::shared_ptr<GlyphImageBox> {
        if (cachedImages_.empty())
            return nullptr;
        auto it = cachedImages_.find(cacheKey);
        // The returned pointer shares ownership, so the box outlives a later eviction of its
        // entry.
        return it == cachedImages_.end() ? nullptr : it->second;
    });
}

std::shared_ptr<GlyphImageBox>
DefaultImageCache::storeImage(std::shared_ptr<const GlyphImage> image, const QString& key, const Font& font,
                              const QColor& color, const std::optional<QColor>& backgroundColor,
                              const std::optional<QColor>& fontSmoothingBackgroundColor) {
    auto box = std::make_shared<GlyphImageBox>(std::move(image));
    CacheKey cacheKey{key, font, color, backgroundColor, fontSmoothingBackgroundColor};
    // An equal key gets the new box. Holders of the previous one keep it, but lookups no longer
    // find it.
    queue().sync([&] { cachedImages_.insert_or_assign(std::move(cacheKey), box); });
    return box;
}

void DefaultImageCache::evict() {
    queue().async([this] {
        // Keys are collected first because erasing inside the range-for would invalidate its
        // iterator. A box stored (1), acquired once (2) and relinquished twice reaches 0 and is
        // dropped.
        std::vector<CacheKey> unheld;
        for (const auto& [key, box] : cachedImages_)
            if (box->acquireCount() <= 0)
                unheld.push_back(key);
        for (const auto& key : unheld)
            cachedImages_.erase(key);
    });
}

std::size_t DefaultImageCache::count() {
    return queue().sync([this] { return cachedImages_.size(); });
}

} // namespace CoreUI
