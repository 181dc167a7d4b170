#pragma once

#include <memory>
#include <vector>

#include "Platform/DI/Container.h"
#include "Platform/Foundation/QuilloError.h"

namespace Shared {

// The base of every module object (SharedModule, PersistenceModule, ...): it
// holds the module's container, the scope of its shared registrations and
// the modules it depends on, and registers those before its own services.
//
//   class SearchModule : public Shared::Module {
//   public:
//       using Module::Module;
//       void registerDependencies() override {
//           Module::registerDependencies();          // dependencies first; throws on failure
//           container->registerFactory<SearchService>(..., sharedScope);
//           // each schedulable command a stored workflow may hold
//           AnySchedulableCommand::registerType<ReindexCommand>();
//       }
//   };
class Module {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { emptyConfig };
        explicit Errors(Code code = Code::emptyConfig) : QuilloError("emptyConfig"), code_(code) {}
        Code code() const { return code_; }
        friend bool operator==(const Errors& a, const Errors& b) { return a.code_ == b.code_; }

    private:
        Code code_;
    };

    // Sets the shared logger's level to info and makes `container` a child
    // of the root container (unless it is the root). Never throws.
    Module(std::shared_ptr<Platform::Container> container, Platform::ObjectScopePtr sharedScope,
           std::vector<std::shared_ptr<Module>> dependencies = {});
    virtual ~Module() = default;

    // Registers every dependency in list order (each its own dependencies
    // first); the first failure stops and propagates. Overrides call this
    // first, then register their own services.
    virtual void registerDependencies();
    virtual void add(std::shared_ptr<Module> dependency);
    virtual void setContainer(std::shared_ptr<Platform::Container> newContainer) {
        container = std::move(newContainer);
    }

    std::shared_ptr<Platform::Container> container;
    Platform::ObjectScopePtr sharedScope;
    std::vector<std::shared_ptr<Module>> dependencies;
};

} // namespace Shared
