/*
 * Wires the representation repository and the processing service into the container, once both
 * database connections are known to resolve. The factories build nothing until something is
 * resolved; the service's factory then takes the repository and the high-res service from the same
 * container. Both connections must therefore be registered before registerDependencies runs, while
 * the high-res service is needed only when a processing service is resolved.
 */
#include "MediaIO/MediaProcessing/MediaProcessingModule.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"
#include "MediaIO/MediaProcessing/RepresentationExporting/HighresProcessingService.h"
#include "Persistence/ConnectionName.h"

namespace MediaProcessing {

void MediaProcessingModule::registerDependencies() {
    Module::registerDependencies();
    using CorePersistence::GRDBConnection;
    if (!container->resolveOptional<GRDBConnection>(Persistence::ConnectionName::app) ||
        !container->resolveOptional<GRDBConnection>(Persistence::ConnectionName::userData))
        throw Errors::noDatabaseConnection();
    // The factories read `container` when they run, so they follow a later setContainer.
    container->registerFactory<HighResRepresentationRepository>(
        [this] {
            // Both arguments have the same type, so only their order tells the app database from
            // the user-data one.
            return std::make_shared<HighResRepresentationRepository>(
                container->resolve<GRDBConnection>(Persistence::ConnectionName::app),
                container->resolve<GRDBConnection>(Persistence::ConnectionName::userData));
        },
        sharedScope);
    container->registerFactory<HighresProcessingService>([this] {
        return std::make_shared<HighresProcessingService>(container->resolve<HighResRepresentationRepository>(),
                                                          container->resolve<MediaIO::HighResService>());
    });
}

} // namespace MediaProcessing
