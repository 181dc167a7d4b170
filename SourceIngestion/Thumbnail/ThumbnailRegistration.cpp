#include "SourceIngestion/Thumbnail/ThumbnailRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Utils/IOArbiter.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ExtractRepresentationVideoSummarySaga.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailSagas.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/VerifyMasterThumbnailsSaga.h"
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

namespace SourceIngestion {

void registerThumbnailStage(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<ThumbnailRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<GRDBThumbnailRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container.registerFactory<ThumbnailDetectionService>(
        [](Platform::Resolver& r) {
            return std::make_shared<ThumbnailDetectionService>(r.resolve<SourceIngestionModuleConfig>(),
                                                               r.resolve<MediaIO::ThumbnailService>());
        },
        sharedScope);
    container.registerFactory<ComputeMasterVersionsThumbnailsCommandHandler>([](Platform::Resolver& r) {
        ComputeMasterVersionsThumbnailsCommandHandler::Dependencies d;
        d.logger = sourceIngestionLogger();
        d.config = r.resolve<SourceIngestionModuleConfig>();
        d.mediaIOConfig = r.resolve<MediaIO::MediaIOModuleConfig>();
        d.sourceConfigService = r.resolve<Persistence::SourceConfigurationService>();
        d.thumbnailService = r.resolve<MediaIO::ThumbnailService>();
        d.thumbnailRepository = r.resolve<ThumbnailRepository>();
        d.sourceProcessingCache = r.resolveOptional<SourceProcessingCache>();
        d.directCacheService = r.resolveOptional<DirectSourceCacheService>();
        d.ioArbiter = r.resolveOptional<Shared::IOArbiter>();
        return std::make_shared<ComputeMasterVersionsThumbnailsCommandHandler>(std::move(d));
    });
    container.registerFactory<ComputeSomeThumbnailsSaga>([](Platform::Resolver& r) {
        return std::make_shared<ComputeSomeThumbnailsSaga>(r.resolve<ThumbnailRepository>(),
                                                           r.resolve<Shared::CommandHandlerFactory>());
    });
    container.registerFactory<ComputeSourceMissingThumbnailsSaga>([](Platform::Resolver& r) {
        return std::make_shared<ComputeSourceMissingThumbnailsSaga>(r.resolve<ThumbnailRepository>(),
                                                                    r.resolve<Shared::CommandHandlerFactory>());
    });
    container.registerFactory<DetectSourceMissingThumbnailsCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<DetectSourceMissingThumbnailsCommandHandler>(r.resolve<ThumbnailRepository>(),
                                                                             r.resolve<ThumbnailDetectionService>());
    });
    container.registerFactory<ExtractRepresentationVideoSummarySaga>([](Platform::Resolver& r) {
        return std::make_shared<ExtractRepresentationVideoSummarySaga>(
            sourceIngestionLogger(), r.resolve<ThumbnailRepository>(), r.resolve<Shared::CommandHandlerFactory>());
    });
    container.registerFactory<VerifyMasterThumbnailsSaga>([](Platform::Resolver& r) {
        return std::make_shared<VerifyMasterThumbnailsSaga>(r.resolve<ThumbnailRepository>(),
                                                            r.resolve<ThumbnailDetectionService>(),
                                                            sourceIngestionLogger());
    });
}

} // namespace SourceIngestion
