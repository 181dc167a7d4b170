/*
 * Writes proxy movies, for one video or for the videos of a source. The source saga reads the
 * masters, keeps the videos, and runs a fresh single-video handler for each one through a bounded
 * concurrent map. Both classes start from a success result, replace it with a failure in the catch
 * block, and publish it last. The failure lambda in each serves two purposes: it builds the event
 * for a caught error and is handed to publishResult for the same use.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/VideoProxyHandlers.h"

#include <filesystem>
#include <functional>
#include <set>

#include "MediaIO/Proxies/ProxyService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Utils/BoundedConcurrentMap.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

CreateVideoProxyCommandHandler::Result CreateVideoProxyCommandHandler::execute(const CreateVideoProxyCommand& command) {
    const auto videoPath = filePathOfURL(command.videoUrl);
    auto failure = [&](const std::string& error) {
        return CreateVideoProxyFailedEvent(error, command.videoUuid, command.sourceUuid, videoPath,
                                           command.sessionUuid);
    };
    Result result = Result::success(
        CreateVideoProxySucceededEvent(command.videoUuid, videoPath, command.sourceUuid, command.sessionUuid));
    try {
        // Built inside the try so that an error while reading the source's settings becomes the
        // failure event instead of leaving the handler.
        SourceIngestionConfig config(services_.config, services_.sourceConfigService->payload(command.sourceUuid));
        // Without a proxy place the block is skipped and the prepared success result stands.
        if (auto proxy = services_.videoUrlManager->proxyURL(command.videoUuid, command.sourceUuid)) {
            // Creates missing parent folders before the proxy is written; folders that already
            // exist are not an error.
            std::filesystem::create_directories(proxy->parent_path());
            if (services_.logger)
                services_.logger->verbose("VideoProxies | will create videoProxy for {}", videoPath);
            // The proxy settings come from the config combined with the source's payload, while
            // encoder, decoder and bit rate are read from the module config and so are the same
            // for every source.
            services_.proxyService->writeProxy(videoPath, *proxy, config.proxySettings(),
                                               services_.config->proxyEncoderName(),
                                               services_.config->proxyDecoderName(), services_.config->proxyBitRate());
            if (services_.logger)
                services_.logger->debug("VideoProxies | videoProxy for {} created", videoPath);
        }
    } catch (...) {
        result = Result::failure(failure(errorText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

CreateSourceVideoProxiesSaga::Result
CreateSourceVideoProxiesSaga::execute(const CreateSourceVideoProxiesCommand& command) {
    // Locked once, which keeps the delegate alive for the whole run; it is null when nobody
    // follows the progress.
    auto progress = progressDelegate.lock();
    auto failure = [&](const std::string& error) { return CreateSourceVideoProxiesFailedEvent(command.sourceUuid, error); };
    Result result = Result::success(CreateSourceVideoProxiesSucceededEvent(command.sourceUuid));
    try {
        std::vector<Persistence::Master> videos;
        for (const auto& aggregate : appRepository_->getMastersAggregates(command.sourceUuid))
            if (aggregate.master.mediaFileType == Persistence::MediaFileTypes::video)
                videos.push_back(aggregate.master);
        // Counts all videos of the source, including those that the filter or a missing path will
        // skip later.
        if (progress)
            progress->setTotalWorkUnits(static_cast<std::int64_t>(videos.size()));
        // An unset filter lets every video through, but an empty list gives an empty set, which
        // matches none.
        std::optional<std::set<std::string>> filter;
        if (command.filteredToRepresentationUuids)
            filter.emplace(command.filteredToRepresentationUuids->begin(), command.filteredToRepresentationUuids->end());
        // May run for several videos at once, so it only reads what it captures and makes its own
        // handler for each video.
        const std::function<bool(const Persistence::Master&)> makeProxy = [&](const Persistence::Master& master) {
            cancellation.throwIfCancelled();
            auto versions = appRepository_->getVersionsAggregates(master.internalUuid);
            // The first version stands for the master: its uuid is matched against the filter and
            // names the proxy. A master without versions or without a video path is passed over.
            if (!versions.empty() && master.videoPath) {
                const auto& videoUuid = versions.front().version.internalUuid;
                if (!filter || filter->count(videoUuid)) {
                    auto handler = commandHandlerFactory_->makeHandler<CreateVideoProxyCommandHandler>();
                    // The video's outcome is told by the handler's own events.
                    (void)handler->execute(CreateVideoProxyCommand(videoUuid,
                                                                   Persistence::FileURL::text(*master.videoPath),
                                                                   command.sourceUuid, command.sessionUuid));
                }
            }
            // Skipped videos count too, otherwise the total would not be reached: 10 videos with a
            // filter matching 3 still report 10 units.
            if (progress)
                progress->didProgress(1);
            // The map needs a value for each item; nobody reads it.
            return true;
        };
        Shared::boundedConcurrentTryMap<Persistence::Master, bool>(videos, maxVideosInWork, makeProxy);
        // Catches a cancellation that arrives after the last video has made its own check, or when
        // there were no videos to check it; without this the run would end as a success.
        cancellation.throwIfCancelled();
    } catch (...) {
        result = Result::failure(failure(errorText(std::current_exception())));
    }
    result = publishResult(eventPublisherDelegate, std::move(result), failure);
    // Comes after the result is published, and on the failure path as well, so the progress is
    // closed either way.
    if (progress)
        progress->finishProgress();
    return result;
}

} // namespace SourceIngestion
