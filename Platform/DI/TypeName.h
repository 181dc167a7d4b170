#pragma once

#include <string>
#include <typeinfo>

namespace Platform {

// The readable (demangled) C++ name of a type, e.g. "Core::ImageHasher".
std::string demangledTypeName(const std::type_info& type);

template <typename T> std::string demangledTypeName() {
    return demangledTypeName(typeid(T));
}

} // namespace Platform
