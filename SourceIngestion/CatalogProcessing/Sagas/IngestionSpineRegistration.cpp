/*
 * Tells the container how to build the catalog saga, the master listing saga and the cache
 * resynchronisation, and tells the queue's registry which of them take queued commands. The two
 * functions are separate because they fill different objects: a factory makes an instance, while
 * the registry is given just the type. The dependencies are resolved inside the lambdas, when a
 * saga is made, not when these functions run.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionSpineRegistration.h"

#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Utils/PerformanceMode.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogSaga.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ResyncCacheSaga.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

// The services resolved in these lambdas are registered elsewhere, and they need to be in the
// container by the time a saga is made.
void registerIngestionSpine(Platform::Container& container) {
    container.registerFactory<ScheduleListOfCatalogMastersSaga>([](Platform::Resolver& r) {
        ScheduleListOfCatalogMastersSagaDependencies d;
        d.logger = sourceIngestionLogger();
        d.config = r.resolve<SourceIngestionModuleConfig>();
        d.sourceService = r.resolve<SourceService>();
        d.catalogReaderCache = r.resolve<CatalogReaderCache>();
        // Asked for as optional, like the performance mode manager below, so the listing can be
        // set up in a container that has neither.
        d.scanCoordinator = r.resolveOptional<Shared::ScanCoordinator>();
        d.commandScheduler = r.resolve<Shared::CommandScheduler>();
        d.sourceProcessingCache = r.resolve<SourceProcessingCache>();
        d.performanceModeManager = r.resolveOptional<Shared::PerformanceModeManager>();
        return std::make_shared<ScheduleListOfCatalogMastersSaga>(std::move(d));
    });
    // The saga itself holds just its steps and a logger. Everything it works with goes into
    // HandlerCatalogIngestionSteps, so a new dependency of a step belongs in this struct.
    container.registerFactory<ProcessCatalogSaga>([](Platform::Resolver& r) {
        HandlerCatalogIngestionStepsDependencies d;
        d.commandHandlerFactory = r.resolve<Shared::CommandHandlerFactory>();
        d.sourceService = r.resolve<SourceService>();
        d.catalogReaderCache = r.resolve<CatalogReaderCache>();
        d.sourceMaintenanceService = r.resolve<SourceMaintenanceService>();
        d.sourceConfigurationRepository = r.resolve<Persistence::SourceConfigurationRepository>();
        d.sourceConfigurationService = r.resolve<Persistence::SourceConfigurationService>();
        d.commandScheduler = r.resolve<Shared::CommandScheduler>();
        return std::make_shared<ProcessCatalogSaga>(std::make_shared<HandlerCatalogIngestionSteps>(std::move(d)),
                                                    sourceIngestionLogger());
    });
    // Made only where the analytic store registers its resynchronisation.
    container.registerFactory<ResyncCacheSaga>(
        [](Platform::Resolver& r) { return std::make_shared<ResyncCacheSaga>(r.resolve<SearchCacheResyncing>()); });
}

// ScheduleListOfCatalogMastersSaga has a factory above but gets no queue handler here.
void registerIngestionSpineQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<ProcessCatalogSaga>();
    registry.registerHandlerTypes<ResyncCacheSaga>();
}

} // namespace SourceIngestion
