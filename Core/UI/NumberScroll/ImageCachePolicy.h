/*
 * Holds a cache choice as a kind plus a cache pointer that is filled in only through custom(); the
 * private constructor leaves the three factories as the way to build one from parts.
 */
#pragma once

#include <memory>

#include "Core/UI/GlyphImages/NumberScrollLayerImageCache.h"

namespace CoreUI {

// Which glyph image cache a rolling-number view gives its layer.
class ImageCachePolicy {
public:
    enum class Kind { custom, never, global };

    static ImageCachePolicy custom(std::shared_ptr<NumberScrollLayerImageCache> cache) {
        return ImageCachePolicy(Kind::custom, std::move(cache));
    }
    static ImageCachePolicy never() { return ImageCachePolicy(Kind::never, nullptr); }
    static ImageCachePolicy global() { return ImageCachePolicy(Kind::global, nullptr); }

    Kind kind() const { return kind_; }
    // The cache of a custom policy.
    const std::shared_ptr<NumberScrollLayerImageCache>& cache() const { return cache_; }

    // Caches compare by pointer, so two custom policies are equal only when they share the same
    // cache object.
    bool operator==(const ImageCachePolicy&) const = default;

private:
    ImageCachePolicy(Kind kind, std::shared_ptr<NumberScrollLayerImageCache> cache)
        : kind_(kind), cache_(std::move(cache)) {}
    Kind kind_;
    std::shared_ptr<NumberScrollLayerImageCache> cache_;
};

} // namespace CoreUI
