#include "Persistence/Repositories/RepositoryRegistration.h"

#include "Persistence/ConnectionName.h"
#include "Persistence/QuilloPersistenceModule.h"
#include "Persistence/Repositories/PresetRepositories.h"
#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Persistence/Repositories/ZelmoLinkRepository.h"
#include "Persistence/Utils/QuilloVariables.h"

namespace Persistence {

namespace {
// Registers Service made over the named connection, unless the container already resolves it.
template <typename Service, typename Implementation>
void registerOver(PersistenceModule& module, const char* connectionName) {
    auto& container = module.container;
    if (container->resolveOptional<Service>())
        return;
    container->registerFactory<Service>(
        [connectionName](Platform::Resolver& r) {
            return std::make_shared<Implementation>(
                r.resolve<CorePersistence::GRDBConnection>(connectionName));
        },
        module.sharedScope);
}
} // namespace

void registerRepositories(PersistenceModule& module) {
    registerOver<AnnotationSyncFailureRepository, GRDBAnnotationSyncFailureRepository>(module,
                                                                                       ConnectionName::app);
    registerOver<SourceConfigurationRepository, GRDBSourceConfigurationRepository>(module,
                                                                                   ConnectionName::app);
    if (!module.container->resolveOptional<SourceConfigurationService>())
        module.container->registerFactory<SourceConfigurationService>(
            [](Platform::Resolver& r) {
                return std::make_shared<CachedSourceConfigurationService>(
                    r.resolve<SourceConfigurationRepository>());
            },
            module.sharedScope);
    if (!module.container->resolveOptional<QuilloVariables>()) {
        auto config = module.config();
        module.container->registerFactory<QuilloVariables>(
            [config] {
                return std::make_shared<QuilloVariables>(config ? config->rootURLForDataStorage() : std::nullopt);
            },
            module.sharedScope);
    }
    if (!module.container->resolveOptional<LaunchVariables>())
        module.container->registerFactory<LaunchVariables>(
            [](Platform::Resolver& r) {
                return std::make_shared<QuilloLaunchVariables>(r.resolve<QuilloVariables>());
            },
            module.sharedScope);
    registerOver<AnalysisPresetRepository, GRDBAnalysisPresetRepository>(module, ConnectionName::app);
    registerOver<ExportPresetRepository, GRDBExportPresetRepository>(module, ConnectionName::app);
    registerOver<AnnouncedWriteRepository, GRDBAnnouncedWriteRepository>(module, ConnectionName::userData);
    registerOver<ZelmoLinkRepository, GRDBZelmoLinkRepository>(module, ConnectionName::userData);
}

} // namespace Persistence
