#include "SourceIngestion/CatalogProcessing/CommandHandlers/CatalogProcessingRegistration.h"

#include "Persistence/Repositories/ZelmoLinkRepository.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

void registerCatalogProcessing(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<SourceProcessingCache>(
        [] { return std::make_shared<SourceProcessingCache>(sourceIngestionLogger()); }, sharedScope);
    container.registerFactory<ZelmoAnalysisIngestion>([](Platform::Resolver& r) {
        return std::make_shared<ZelmoAnalysisIngestion>(r.resolveOptional<Persistence::ZelmoLinkRepository>(),
                                                        sourceIngestionLogger());
    });
    container.registerFactory<DownloadMasterMediasCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<DownloadMasterMediasCommandHandler>(r.resolve<CatalogReaderCache>());
    });
}

} // namespace SourceIngestion
