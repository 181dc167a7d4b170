#pragma once

#include <atomic>
#include <memory>

#include "Platform/Log/Logger.h"
#include "Shared/Modules/Module.h"

namespace Shared {

// The shared layer's module object. Its registration provides, in the
// module's container, the framework services every module resolves:
//   CommandHandlerFactory, QueryHandlerFactory, PerformanceModeManager,
//   ScanCoordinator (needs a registered WorkerPoolController), StorageDetector,
//   IOArbiter, UserDeviceInfoFactory, CommandConsumerRegistry (module scope)
//   and CommandScheduler (needs a registered MessageQueue; process-wide
//   shared scope: one instance while somebody holds it).
class SharedModule : public Module {
public:
    SharedModule(std::shared_ptr<Platform::Container> container, Platform::ObjectScopePtr sharedScope,
                 std::vector<std::shared_ptr<Module>> dependencies = {})
        : Module(std::move(container), std::move(sharedScope), std::move(dependencies)) {}

    // Dependencies first (a failure registers nothing of this module), then
    // the services above. Registering them cannot fail. They are registered
    // once per container: when the module is registered again (as the
    // dependency of several modules) the instances already handed out stay
    // the only ones.
    void registerDependencies() override;

    // The shared logger: the logging back-end's default logger until replaced.
    static std::shared_ptr<Platform::Logger> logger();
    static void setLogger(std::shared_ptr<Platform::Logger> logger);

    // Build switches, false unless the application sets them at start-up.
    struct ActiveCompilationConditions {
        static inline std::atomic<bool> isBeta{false};
        static inline std::atomic<bool> isAppStore{false};
    };
};

} // namespace Shared
