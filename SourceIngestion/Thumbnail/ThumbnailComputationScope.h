#pragma once

// Which master-level media a thumbnail computation produces besides the
// representations' thumbnails. Stored in queued commands and events as its
// raw value, so bits that name no member survive a round trip.

#include <cstdint>

#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

struct ThumbnailComputationScope {
    std::int32_t rawValue = 0;

    constexpr ThumbnailComputationScope() = default;
    constexpr explicit ThumbnailComputationScope(std::int32_t raw) : rawValue(raw) {}

    static constexpr ThumbnailComputationScope thumbnails() { return ThumbnailComputationScope(1); }
    static constexpr ThumbnailComputationScope videoSummary() { return ThumbnailComputationScope(2); }
    static constexpr ThumbnailComputationScope videoWebAssets() { return ThumbnailComputationScope(4); }
    static constexpr ThumbnailComputationScope all() { return ThumbnailComputationScope(7); }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // True when every bit of `other` is set here (the empty scope is always contained).
    constexpr bool contains(ThumbnailComputationScope other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr ThumbnailComputationScope united(ThumbnailComputationScope o) const {
        return ThumbnailComputationScope(rawValue | o.rawValue);
    }
    constexpr ThumbnailComputationScope intersected(ThumbnailComputationScope o) const {
        return ThumbnailComputationScope(rawValue & o.rawValue);
    }
    constexpr ThumbnailComputationScope symmetricDifference(ThumbnailComputationScope o) const {
        return ThumbnailComputationScope(rawValue ^ o.rawValue);
    }
    constexpr void insert(ThumbnailComputationScope o) { rawValue |= o.rawValue; }
    constexpr void remove(ThumbnailComputationScope o) { rawValue &= ~o.rawValue; }

    friend constexpr bool operator==(ThumbnailComputationScope, ThumbnailComputationScope) = default;
    friend constexpr ThumbnailComputationScope operator|(ThumbnailComputationScope a, ThumbnailComputationScope b) {
        return a.united(b);
    }
};

// One JSON number. Decoding refuses anything but an integer within 32 bits.
void to_json(Platform::JSON& j, const ThumbnailComputationScope& scope);
void from_json(const Platform::JSON& j, ThumbnailComputationScope& scope);

} // namespace SourceIngestion
