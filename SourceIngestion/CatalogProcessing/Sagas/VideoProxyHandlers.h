#pragma once

// The proxy movies of videos: one video's proxy (also queued by other work)
// and every video of one source, at most four in work at once. Neither keeps
// state between commands; both run on the queue's task pool and never throw.

#include <memory>

#include "Platform/Foundation/Cancellation.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogProcessing/Domain/MaintenanceMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceVideoProxiesMessages.h"

namespace MediaIO {
class ProxyService;
class VideoThumbnailUrlManager;
} // namespace MediaIO

namespace Persistence {
class SourceConfigurationService;
}

namespace Platform {
class Logger;
}

namespace Shared {
class CommandHandlerFactory;
}

namespace SourceIngestion {

class MasterRepository;
class SourceIngestionModuleConfig;

class CreateVideoProxyCommandHandler final
    : public Shared::SchedulableSaga<CreateVideoProxyCommand, CreateVideoProxySucceededEvent,
                                     CreateVideoProxyFailedEvent> {
public:
    struct Services {
        std::shared_ptr<Platform::Logger> logger;
        std::shared_ptr<const MediaIO::ProxyService> proxyService;
        std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager;
        std::shared_ptr<const SourceIngestionModuleConfig> config;
        std::shared_ptr<Persistence::SourceConfigurationService> sourceConfigService;
    };
    explicit CreateVideoProxyCommandHandler(Services services) : services_(std::move(services)) {}

    // Writes the proxy whenever the video has a proxy place, even over an
    // existing file; no place is a success without a file.
    Result execute(const CreateVideoProxyCommand& command) override;

private:
    Services services_;
};

class CreateSourceVideoProxiesSaga final
    : public Shared::SchedulableSaga<CreateSourceVideoProxiesCommand, CreateSourceVideoProxiesSucceededEvent,
                                     CreateSourceVideoProxiesFailedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    static constexpr int maxVideosInWork = 4;

    CreateSourceVideoProxiesSaga(std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory,
                                 std::shared_ptr<MasterRepository> appRepository)
        : commandHandlerFactory_(std::move(commandHandlerFactory)), appRepository_(std::move(appRepository)) {}

    // One video's failure is reported by that video's own event and does not
    // fail the run; a failed read or a cancellation does.
    Result execute(const CreateSourceVideoProxiesCommand& command) override;

    // Checked before each video and after all of them.
    Platform::CancellationToken cancellation;

private:
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory_;
    std::shared_ptr<MasterRepository> appRepository_;
};

} // namespace SourceIngestion
