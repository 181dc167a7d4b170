/*
 * Gives modules their common start: construction attaches the container to the root, and
 * registration later walks the dependencies depth first.
 */
#include "Shared/Modules/Module.h"

#include "Shared/Modules/SharedModule.h"

namespace Shared {

Module::Module(std::shared_ptr<Platform::Container> container, Platform::ObjectScopePtr sharedScope,
               std::vector<std::shared_ptr<Module>> dependencies)
    : container(std::move(container)), sharedScope(std::move(sharedScope)),
      dependencies(std::move(dependencies)) {
    SharedModule::logger()->setLevel(Platform::LogLevel::info);
    const auto& root = Platform::Container::root();
    // this-> is needed: the parameter of the same name hides the member and was emptied by the
    // move above.
    if (this->container && this->container != root) {
        try {
            root->addChild(this->container);
        } catch (const std::exception& error) {
            // A container that already belongs to another tree stays where it is.
            SharedModule::logger()->warning("[Module] container not added to the root container: {}",
                                            error.what());
        }
    }
}

void Module::registerDependencies() {
    // Iterates over a copy, so a dependency that calls add() on this module while registering
    // cannot invalidate the loop. Null entries are skipped.
    auto modules = dependencies;
    for (const auto& module : modules)
        if (module)
            module->registerDependencies();
}

void Module::add(std::shared_ptr<Module> dependency) {
    dependencies.push_back(std::move(dependency));
}

} // namespace Shared
