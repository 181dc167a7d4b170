#include "Platform/DI/ObjectScope.h"

namespace Platform {

ObjectScopePtr ObjectScope::transient() {
    static const auto scope = std::make_shared<const ObjectScope>("transient", Storage::none);
    return scope;
}

ObjectScopePtr ObjectScope::shared() {
    static const auto scope = std::make_shared<const ObjectScope>("shared", Storage::weak);
    return scope;
}

ObjectScopePtr ObjectScope::container() {
    static const auto scope = std::make_shared<const ObjectScope>("container", Storage::strong);
    return scope;
}

ObjectScopePtr ObjectScope::custom(std::string name, Storage storage) {
    return std::make_shared<const ObjectScope>(std::move(name), storage);
}

} // namespace Platform
