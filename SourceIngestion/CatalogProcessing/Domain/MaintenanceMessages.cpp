/*
 * Converts the video proxy and cache resync messages to and from JSON, builds their commands and
 * turns file URL text into a path. The proxy messages write their session out and require it when
 * read. The resync messages leave it out and set the constant syncCacheSession instead, in
 * constructors and readers alike, so the session cannot be changed through the JSON.
 */
#include "SourceIngestion/CatalogProcessing/Domain/MaintenanceMessages.h"

#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

std::string filePathOfURL(const std::string& url) {
    // A missing result means the text was not taken as a file URL, and it is passed back
    // untouched; the caller gets a plain string either way and cannot tell the two cases apart.
    if (auto path = Persistence::FileURL::path(url))
        return path->string();
    return url;
}

CreateVideoProxyCommand::CreateVideoProxyCommand(std::string videoUuid, std::string videoUrl, std::string sourceUuid,
                                                 std::string sessionUuid)
    : videoUuid(std::move(videoUuid)), videoUrl(std::move(videoUrl)), sourceUuid(std::move(sourceUuid)) {
    this->uuid = F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const CreateVideoProxyCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"videoUuid", c.videoUuid},
             {"videoUrl", c.videoUrl},
             {"sourceUuid", c.sourceUuid},
             {"sessionUuid", c.sessionUuid}};
}

void from_json(const JSON& j, CreateVideoProxyCommand& c) {
    F::object(j, "CreateVideoProxyCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.videoUuid = F::requiredString(j, "videoUuid");
    c.videoUrl = F::requiredURL(j, "videoUrl");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const CreateVideoProxySucceededEvent& e) {
    j = JSON::object();
    j["videoUuid"] = e.videoUuid;
    // The success event may come without a path, whereas the failure event writes and requires
    // videoPath.
    F::putIfPresent(j, "videoPath", e.videoPath);
    j["sourceUuid"] = e.sourceUuid;
    j["sessionUuid"] = e.sessionUuid;
}

void from_json(const JSON& j, CreateVideoProxySucceededEvent& e) {
    F::object(j, "CreateVideoProxySucceededEvent");
    e.videoUuid = F::requiredString(j, "videoUuid");
    e.videoPath = F::optionalString(j, "videoPath");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const CreateVideoProxyFailedEvent& e) {
    j = JSON{{"videoUuid", e.videoUuid},
             {"sourceUuid", e.sourceUuid},
             {"videoPath", e.videoPath},
             {"error", e.error},
             {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, CreateVideoProxyFailedEvent& e) {
    F::object(j, "CreateVideoProxyFailedEvent");
    e.videoUuid = F::requiredString(j, "videoUuid");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.videoPath = F::requiredString(j, "videoPath");
    e.error = F::requiredString(j, "error");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

ResyncCacheCommand::ResyncCacheCommand(std::optional<std::string> uuid) {
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
    // Set from the constant, with no parameter for it, so commands built here share one session
    // whatever their uuid.
    sessionUuid = syncCacheSession;
}

void to_json(JSON& j, const ResyncCacheCommand& c) {
    j = JSON{{"uuid", c.uuid}};
}

void from_json(const JSON& j, ResyncCacheCommand& c) {
    F::object(j, "ResyncCacheCommand");
    c.uuid = F::requiredString(j, "uuid");
    // to_json wrote just the uuid, so the session has to be put back here.
    c.sessionUuid = syncCacheSession;
}

void to_json(JSON& j, const ResyncCacheSuccessEvent&) {
    j = JSON::object();
}

void from_json(const JSON&, ResyncCacheSuccessEvent& e) {
    // There is no F::object call, unlike in the other readers; setting the session also resets an
    // event that held another one.
    e.sessionUuid = syncCacheSession;
}

void to_json(JSON& j, const ResyncCacheFailedEvent& e) {
    j = JSON{{"error", e.error}};
}

void from_json(const JSON& j, ResyncCacheFailedEvent& e) {
    F::object(j, "ResyncCacheFailedEvent");
    e.error = F::requiredString(j, "error");
    e.sessionUuid = syncCacheSession;
}

} // namespace SourceIngestion
