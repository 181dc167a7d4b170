#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace Platform {

// What a factory receives to resolve its own dependencies; the container is one.
class Resolver {
public:
    virtual ~Resolver() = default;

    // The instance registered for T (and name); throws DIError when nothing is
    // registered, when the factory gives no instance, or on a dependency cycle.
    template <typename T> std::shared_ptr<T> resolve(std::string_view name = {}) {
        using U = std::remove_cv_t<T>;
        return std::static_pointer_cast<U>(resolveErased(typeid(U), name, true));
    }

    // Like resolve, but null when nothing is registered for T (and name) or
    // its factory gives no instance. Cycles still throw.
    template <typename T> std::shared_ptr<T> resolveOptional(std::string_view name = {}) {
        using U = std::remove_cv_t<T>;
        return std::static_pointer_cast<U>(resolveErased(typeid(U), name, false));
    }

protected:
    virtual std::shared_ptr<void> resolveErased(const std::type_info& type, std::string_view name,
                                                bool required) = 0;
};

} // namespace Platform
