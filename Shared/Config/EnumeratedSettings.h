/*
 * Defines the choice settings and their conversion to and from stored integers. rawValue gives the
 * number to store, and the FromRaw functions check a number on its way back, giving none when no
 * case has it. Two of the enums also map to a numeric limit through threshold and radius.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace Shared {

// Settings stored in the user defaults as the integer position of the case.

enum class ClusteringMode : std::int64_t { strict = 0, standard = 1, large = 2 };
enum class AutoFaceNamingRadius : std::int64_t { strict = 0, standard = 1, wide = 2, wider = 3, widest = 4 };
enum class VariantSearchScope : std::int64_t { sameShot = 0, similarPhotos = 1 };
enum class VariantSearchAccuracy : std::int64_t { fast = 0, accurate = 1 };
enum class UneditedRawPreview : std::int64_t { quilloRendering = 0, embeddedPreview = 1 };

template <typename E> constexpr std::int64_t rawValue(E value) {
    return static_cast<std::int64_t>(value);
}

namespace detail {
// Count must equal the number of cases, which must run from 0 without gaps. With Count 3, raw 2 is
// converted while 3 and -1 give none.
template <typename E, std::int64_t Count> constexpr std::optional<E> fromPosition(std::int64_t raw) {
    if (raw < 0 || raw >= Count)
        return std::nullopt;
    return static_cast<E>(raw);
}
} // namespace detail

inline std::optional<ClusteringMode> clusteringModeFromRaw(std::int64_t raw) {
    return detail::fromPosition<ClusteringMode, 3>(raw);
}
inline std::optional<AutoFaceNamingRadius> autoFaceNamingRadiusFromRaw(std::int64_t raw) {
    return detail::fromPosition<AutoFaceNamingRadius, 5>(raw);
}
inline std::optional<VariantSearchScope> variantSearchScopeFromRaw(std::int64_t raw) {
    return detail::fromPosition<VariantSearchScope, 2>(raw);
}
inline std::optional<VariantSearchAccuracy> variantSearchAccuracyFromRaw(std::int64_t raw) {
    return detail::fromPosition<VariantSearchAccuracy, 2>(raw);
}
inline std::optional<UneditedRawPreview> uneditedRawPreviewFromRaw(std::int64_t raw) {
    return detail::fromPosition<UneditedRawPreview, 2>(raw);
}

constexpr double threshold(ClusteringMode mode) {
    switch (mode) {
    case ClusteringMode::strict:
        return 0.6;
    case ClusteringMode::standard:
        return 0.7;
    case ClusteringMode::large:
        return 0.8;
    }
    // Reached only by a value cast from outside the cases; it gets the strict figure.
    return 0.6;
}

constexpr double radius(AutoFaceNamingRadius value) {
    switch (value) {
    case AutoFaceNamingRadius::strict:
        return 0.5;
    case AutoFaceNamingRadius::standard:
        return 0.6;
    case AutoFaceNamingRadius::wide:
        return 0.7;
    case AutoFaceNamingRadius::wider:
        return 0.8;
    case AutoFaceNamingRadius::widest:
        return 1.0;
    }
    // Here the fallback is the standard figure, not the strict 0.5.
    return 0.6;
}

} // namespace Shared
