#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"

#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

void registerCatalogSync(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<SourceNeedSyncStateService>(
        [](Platform::Resolver& r) {
            return std::make_shared<SourceNeedSyncStateService>(sourceIngestionLogger(),
                                                                r.resolve<SourceIngestionModuleConfig>());
        },
        sharedScope);
}

} // namespace SourceIngestion
