/*
 * Answers a command with the local path of one downloaded master, taking both the reader and the
 * master from what is already cached. Each obstacle is thrown as a named error and turned into the
 * failure event in one place, so success and failure leave through the same publishing call.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

DownloadMasterMediasCommandHandler::DownloadMasterMediasCommandHandler(std::shared_ptr<CatalogReaderCache> cache)
    : catalogReaderCache_(std::move(cache)) {}

DownloadMasterMediasCommandHandler::Result
DownloadMasterMediasCommandHandler::execute(const DownloadMasterMediasCommand& command) {
    // Also given to publishResult, which calls it when the success event cannot be published.
    auto failure = [&](const std::string& text) {
        return MasterMediasDownloadedFailedEvent(command.catalogUrl, command.masterUuid, text);
    };
    Result result = Result::failure(failure(""));
    try {
        // A missing cache and a cache without this catalog end in the same error.
        auto reader = catalogReaderCache_ ? catalogReaderCache_->catalogReader(command.catalogUrl) : nullptr;
        if (!reader)
            throw HandlerError::plain("noCachedCatalogHelper");
        auto master = reader->cachedMaster(command.masterUuid);
        if (!master)
            throw HandlerError::withText("cacheHasNoMaster", "withUuid", command.masterUuid);
        // Stays empty when the reader has no downloadable media or the master is neither photo nor
        // video; both give noMediaDownloadSupport.
        std::optional<DownloadableMedia> media;
        if (reader->hasDownloadableMedias()) {
            // A master that is both kinds is a photo.
            if (auto photo = std::dynamic_pointer_cast<const CatalogKit::MasterDefinition>(master))
                media = reader->download(*photo);
            else if (auto video = std::dynamic_pointer_cast<const CatalogKit::VideoMasterDefinition>(master))
                media = reader->download(*video);
        }
        if (!media)
            throw HandlerError::plain("noMediaDownloadSupport");
        result = Result::success(MasterMediasDownloadedSucceededEvent(command.catalogUrl, command.masterUuid,
                                                                      media->destinationURL.string()));
    } catch (...) {
        result = Result::failure(failure(errorText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

} // namespace SourceIngestion
