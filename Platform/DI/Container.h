#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "Platform/DI/DIError.h"
#include "Platform/DI/ObjectScope.h"
#include "Platform/DI/Resolver.h"
#include "Platform/DI/TypeName.h"

namespace Platform {

// A dependency-injection container. Containers form a tree under the
// process-wide root: resolving through any container searches its own
// registrations, then its children's (depth first, in the order they were
// added), then its parent's tree. So a module's factory that resolves through
// its module's container also finds what sibling modules registered.
//
// Containers are always owned by std::shared_ptr (create() / root()).
// Registration and resolution are safe from any thread.
class Container final : public Resolver, public std::enable_shared_from_this<Container> {
    struct Private {};

public:
    explicit Container(Private) {}
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    static std::shared_ptr<Container> create();
    // The process-wide root; it lives until the process ends.
    static const std::shared_ptr<Container>& root();

    // Registers a factory for Service, unnamed or under `name`, replacing an
    // earlier registration of the same type and name in this container. The
    // factory is called as factory(Resolver&) or factory() and returns a
    // pointer (shared or unique) to Service or to a class derived from it.
    template <typename Service, typename F>
    requires(std::is_invocable_v<F&, Resolver&> ||
             std::is_invocable_v<F&>) void registerFactory(std::string name, F factory,
                                                           ObjectScopePtr scope = ObjectScope::transient()) {
        using S = std::remove_cv_t<Service>;
        ErasedFactory erased = [f = std::move(factory)](Resolver& resolver) mutable -> std::shared_ptr<void> {
            std::shared_ptr<S> instance;
            if constexpr (std::is_invocable_v<F&, Resolver&>)
                instance = f(resolver);
            else
                instance = f();
            return instance;
        };
        addRegistration(typeid(S), demangledTypeName<S>(), std::move(name), std::move(erased),
                        std::move(scope));
    }

    template <typename Service, typename F>
    requires(std::is_invocable_v<F&, Resolver&> ||
             std::is_invocable_v<F&>) void registerFactory(F factory,
                                                           ObjectScopePtr scope = ObjectScope::transient()) {
        registerFactory<Service>(std::string(), std::move(factory), std::move(scope));
    }

    // Makes `child` part of this container's tree. Adding a child twice is
    // harmless; adding this container, one of its ancestors, or a container
    // that already has another parent throws DIError (invalidHierarchy).
    void addChild(const std::shared_ptr<Container>& child);
    void removeChild(const std::shared_ptr<Container>& child);
    std::vector<std::shared_ptr<Container>> children() const;
    std::shared_ptr<Container> parent() const;

protected:
    std::shared_ptr<void> resolveErased(const std::type_info& type, std::string_view name,
                                        bool required) override;

private:
    using ErasedFactory = std::function<std::shared_ptr<void>(Resolver&)>;
    struct Entry;
    using Key = std::pair<std::type_index, std::string>;
    struct Found;

    void addRegistration(const std::type_info& type, std::string typeName, std::string name,
                         ErasedFactory factory, ObjectScopePtr scope);
    Found find(const Key& key);
    Found findDown(const Key& key, const Container* skip);
    static std::shared_ptr<void> produce(Entry& entry, Container& owner);

    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<Entry>> entries_;
    std::vector<std::shared_ptr<Container>> children_;
    std::weak_ptr<Container> parent_;
};

} // namespace Platform
