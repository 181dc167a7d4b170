#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/Event.h"

namespace Shared {

namespace detail {

template <typename T> struct IsSharedPtr : std::false_type {};
template <typename T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// The unqualified name of the value's dynamic type.
template <typename T> std::string dynamicUnqualifiedName(const T& value) {
    if constexpr (IsSharedPtr<T>::value) {
        return value ? dynamicUnqualifiedName(*value) : std::string();
    } else if constexpr (std::is_base_of_v<Event, T>) {
        return std::string(unqualifiedTypeName(value.eventTypeName()));
    } else if constexpr (std::is_base_of_v<Command, T>) {
        return std::string(unqualifiedTypeName(value.commandTypeName()));
    } else {
        static_assert(QualifiedlyNamed<T>, "the type needs a qualifiedTypeName");
        return std::string(unqualifiedTypeName(T::qualifiedTypeName));
    }
}

} // namespace detail

// A value with a text key naming its kind: {"key": ..., "value": ...}.
template <typename T> struct Discriminated {
    std::string key;
    T value;

    Discriminated() = default;
    Discriminated(std::string key, T value) : key(std::move(key)), value(std::move(value)) {}

    // Keyed by the unqualified name of the value's dynamic type ("ProcessCatalogCommand").
    static Discriminated keyedByType(T value) {
        auto name = detail::dynamicUnqualifiedName(value);
        return Discriminated(std::move(name), std::move(value));
    }
    // Keyed by the value's own text: toString(value) (an enumeration's case name).
    static Discriminated keyedByDescription(T value) {
        std::string name = toString(value);
        return Discriminated(std::move(name), std::move(value));
    }

    friend bool operator==(const Discriminated&, const Discriminated&) = default;
};

template <typename T> void to_json(Platform::JSON& j, const Discriminated<T>& d) {
    j = Platform::JSON::object();
    j["key"] = d.key;
    j["value"] = d.value;
}

template <typename T> void from_json(const Platform::JSON& j, Discriminated<T>& d) {
    d.key = j.at("key").get<std::string>();
    d.value = j.at("value").get<T>();
}

} // namespace Shared
