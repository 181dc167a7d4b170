#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ranges>

#include "CatalogKit/Catalogs/CatalogEntities.h"

namespace CatalogKit {

// A value that compares and hashes: equal values hash alike.
template <typename T>
concept Hashable = std::equality_comparable<T> && requires(const T& value) {
    { std::hash<T>{}(value) } -> std::convertible_to<std::size_t>;
};

// The fingerprint of a master, compared by value between two readings.
template <typename T>
concept FingerPrintedMaster = Hashable<T>;

// The fingerprint of a version. isDifferentVersion tells two versions
// apart; isModifiedVersion tells that the same version changed.
template <typename T>
concept FingerPrintedVersion = Hashable<T> && requires(const T& fingerprint, const T& other) {
    { fingerprint.isDifferentVersion(other) } -> std::same_as<bool>;
    { fingerprint.isModifiedVersion(other) } -> std::same_as<bool>;
};

// A sequence of masters: its element type is named MasterDefinition and is a
// master of the catalog model.
template <typename S>
concept MasterIterator = std::ranges::input_range<S> && requires { typename S::MasterDefinition; } &&
                         std::derived_from<typename S::MasterDefinition, CatalogKit::MasterDefinition> &&
                         std::same_as<std::ranges::range_value_t<S>, typename S::MasterDefinition>;

} // namespace CatalogKit
