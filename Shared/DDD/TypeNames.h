#pragma once

#include <string>
#include <string_view>

namespace Shared {

// Commands and events carry an explicit, stable qualified name:
// "Quillo<Module>.<Type>", nested types joined by dots
// ("QuilloSourceIngestion.ProcessCatalogMasterCommand"). It names queued
// messages and envelopes, so it never comes from RTTI and never changes once
// messages of that name may exist.
template <typename T>
concept QualifiedlyNamed = requires {
    { T::qualifiedTypeName } -> std::convertible_to<std::string_view>;
};

template <QualifiedlyNamed T> constexpr std::string_view qualifiedTypeName() {
    return T::qualifiedTypeName;
}

// The part after the last dot: the name the type prints itself with.
constexpr std::string_view unqualifiedTypeName(std::string_view qualified) {
    auto dot = qualified.rfind('.');
    return dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
}

} // namespace Shared
