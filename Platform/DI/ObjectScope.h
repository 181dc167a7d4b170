#pragma once

#include <memory>
#include <string>

namespace Platform {

// How long a registration's instance is cached. Instances live in the
// registration, so the same scope used by two registrations caches two
// instances, one each.
class ObjectScope {
public:
    enum class Storage {
        none,   // a new instance for every resolution
        weak,   // the same instance while somebody still holds it
        strong, // one instance for the life of the registration's container
    };

    ObjectScope(std::string name, Storage storage) : name_(std::move(name)), storage_(storage) {}

    const std::string& name() const { return name_; }
    Storage storage() const { return storage_; }

    // The built-in scopes.
    static std::shared_ptr<const ObjectScope> transient();
    static std::shared_ptr<const ObjectScope> shared();    // weak, process-wide
    static std::shared_ptr<const ObjectScope> container(); // strong

    // A named cache scope of a module, strong unless asked otherwise.
    static std::shared_ptr<const ObjectScope> custom(std::string name, Storage storage = Storage::strong);

private:
    std::string name_;
    Storage storage_;
};

using ObjectScopePtr = std::shared_ptr<const ObjectScope>;

} // namespace Platform
