/*
 * Registers the shared services as factories in the module's container, after the dependencies
 * have registered theirs. A process-wide record of containers makes a repeated call for the same
 * container stop before the registrations. The factories fetch what they need from the resolver
 * when they run, so the order of the registrations below does not express the order of
 * construction.
 */
#include "Shared/Modules/SharedModule.h"

#include <mutex>
#include <set>

#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Modules/UserDeviceInfoFactory.h"
#include "Shared/Utils/IOArbiter.h"
#include "Shared/Utils/PerformanceMode.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Shared/Utils/StorageClassification.h"
#include "Shared/Worker/CommandConsumerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"

namespace Shared {
namespace {

// Containers that already hold the shared services. Registering them again
// would replace the registrations and with them the cached instances, so a
// second arbiter, mode manager or scheduler would appear beside the first.
bool claimRegistration(const std::shared_ptr<Platform::Container>& container) {
    // The set holds weak pointers, so it keeps no container alive. owner_less orders them by
    // ownership rather than by address, which keeps the order stable after a container expires.
    static std::mutex mutex;
    static std::set<std::weak_ptr<Platform::Container>, std::owner_less<std::weak_ptr<Platform::Container>>>
        done;
    std::lock_guard guard(mutex);
    // Drops dead containers first, so the set does not grow with each container ever used.
    std::erase_if(done, [](const auto& weak) { return weak.expired(); });
    // True for the first caller with a given container and false afterwards; the lock lets only
    // one of two concurrent callers win.
    return done.insert(container).second;
}

} // namespace

void SharedModule::registerDependencies() {
    Module::registerDependencies();
    // Claimed only after the dependencies succeeded: if one throws, the container stays unclaimed
    // and a later call can still register.
    if (!container || !claimRegistration(container))
        return;

    auto c = container;
    // The factories below are stored in the container itself, so capturing a strong pointer there
    // would make a cycle that keeps it alive.
    std::weak_ptr<Platform::Container> weakContainer = c;
    auto scope = sharedScope;

    c->registerFactory<CommandHandlerFactory>(
        [weakContainer]() -> std::shared_ptr<CommandHandlerFactory> {
            // Gives a null factory when the container is already gone.
            auto owner = weakContainer.lock();
            return owner ? std::make_shared<ResolverCommandHandlerFactory>(owner) : nullptr;
        },
        scope);
    c->registerFactory<QueryHandlerFactory>(
        [weakContainer]() -> std::shared_ptr<QueryHandlerFactory> {
            auto owner = weakContainer.lock();
            return owner ? std::make_shared<ResolverQueryHandlerFactory>(owner) : nullptr;
        },
        scope);
    c->registerFactory<PerformanceModeManager>(
        [] {
            return std::make_shared<PerformanceModeManager>(PerformanceMode::Standard,
                                                            PerformanceModeManager::defaultProcessorCount());
        },
        scope);
    c->registerFactory<ScanCoordinator>(
        [](Platform::Resolver& r) {
            // WorkerPoolController is not registered here; it must be available by the time a
            // ScanCoordinator is first resolved.
            return std::make_shared<ScanCoordinator>(r.resolve<WorkerPoolController>());
        },
        scope);
    c->registerFactory<StorageDetector>([] { return std::make_shared<StorageDetector>(); }, scope);
    c->registerFactory<IOArbiter>(
        [](Platform::Resolver& r) {
            // Both come from the registrations in this method, so the arbiter follows their scope
            // instead of building private copies.
            auto detector = r.resolve<StorageDetector>();
            auto performance = r.resolve<PerformanceModeManager>();
            return std::make_shared<IOArbiter>(std::move(detector), std::move(performance));
        },
        scope);
    c->registerFactory<UserDeviceInfoFactory>([] { return std::make_shared<UserDeviceInfoFactory>(); },
                                              scope);
    c->registerFactory<CommandConsumerRegistry>([] { return std::make_shared<CommandConsumerRegistry>(); },
                                                scope);
    // One scheduler for the whole process while somebody holds it.
    c->registerFactory<CommandScheduler>(
        [](Platform::Resolver& r) {
            // The message queue must be registered elsewhere before the scheduler is resolved,
            // while the consumer registry comes from the registration above.
            auto queue = r.resolve<MessageQueue::MessageQueue>();
            auto consumers = r.resolve<CommandConsumerRegistry>();
            return std::make_shared<CommandScheduler>(std::move(queue), std::move(consumers));
        },
        Platform::ObjectScope::shared());
}

} // namespace Shared
