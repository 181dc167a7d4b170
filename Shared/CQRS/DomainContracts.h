#pragma once

#include <concepts>

namespace Shared {

// Domain-side contracts shared by feature modules' records.

// An object with an identity of its own in `uuid`.
template <typename T>
concept Entity = requires(const T& value) {
    value.uuid;
    requires std::equality_comparable<decltype(value.uuid)>;
};

// An entity written as one unit with the entities it contains.
template <typename T>
concept Aggregate = Entity<T>;

// A value without identity.
template <typename T>
concept ValueObject = std::equality_comparable<T>;

// An object that also has the id of the catalog application it came from.
template <typename T>
concept ExternalEntity = requires(const T& value) {
    value.externalId;
};

// Entities compare by identity: derive from EntityEquality<T> to get it.
template <typename Derived> struct EntityEquality {
    friend bool operator==(const Derived& a, const Derived& b) { return a.uuid == b.uuid; }
};

} // namespace Shared
