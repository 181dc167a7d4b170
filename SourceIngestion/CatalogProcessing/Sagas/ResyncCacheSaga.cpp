/*
 * Runs one cache synchronisation and turns its outcome into an event. The result starts as success
 * and is replaced only when syncCache throws, so whatever it throws reaches the publisher as a
 * failure event carrying the error's text.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/ResyncCacheSaga.h"

#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"

namespace SourceIngestion {

ResyncCacheSaga::ResyncCacheSaga(std::shared_ptr<SearchCacheResyncing> fastRepository)
    : fastRepository_(std::move(fastRepository)) {}

ResyncCacheSaga::Result ResyncCacheSaga::execute(const ResyncCacheCommand&) {
    Result result = Result::success(ResyncCacheSuccessEvent());
    try {
        fastRepository_->syncCache();
    } catch (...) {
        result = Result::failure(ResyncCacheFailedEvent(errorText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result),
                         [](const std::string& text) { return ResyncCacheFailedEvent(text); });
}

} // namespace SourceIngestion
