#pragma once

// Two pieces of work beside the ingestion of a catalog: the proxy movie of
// one video version, and a resynchronisation of the analytic store's cache
// (which belongs to the fixed session "SYNC_CACHE").

#include <optional>
#include <string>

#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"

namespace SourceIngestion {

struct CreateVideoProxyCommand final
    : Shared::CommandType<CreateVideoProxyCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateVideoProxyCommand";

    CreateVideoProxyCommand() = default;
    // A fresh uuid.
    CreateVideoProxyCommand(std::string videoUuid, std::string videoUrl, std::string sourceUuid,
                            std::string sessionUuid);

    std::string videoUuid;
    // File URL text of the video.
    std::string videoUrl;
    std::string sourceUuid;

    std::optional<std::string> entityUuid() const override { return videoUuid; }
};
void to_json(Platform::JSON& j, const CreateVideoProxyCommand& c);
void from_json(const Platform::JSON& j, CreateVideoProxyCommand& c);

struct CreateVideoProxySucceededEvent final
    : Shared::EventType<CreateVideoProxySucceededEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateVideoProxySucceededEvent";
    CreateVideoProxySucceededEvent() = default;
    CreateVideoProxySucceededEvent(std::string videoUuid, std::optional<std::string> videoPath, std::string sourceUuid,
                                   std::string sessionUuid)
        : videoUuid(std::move(videoUuid)), videoPath(std::move(videoPath)), sourceUuid(std::move(sourceUuid)) {
        this->sessionUuid = std::move(sessionUuid);
    }
    std::string videoUuid;
    std::optional<std::string> videoPath;
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CreateVideoProxySucceededEvent& e);
void from_json(const Platform::JSON& j, CreateVideoProxySucceededEvent& e);

struct CreateVideoProxyFailedEvent final
    : Shared::EventType<CreateVideoProxyFailedEvent, Shared::Event, Shared::SessionEvent>,
      public Shared::IsMasterFileRelated {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateVideoProxyFailedEvent";
    CreateVideoProxyFailedEvent() = default;
    // The error text first.
    CreateVideoProxyFailedEvent(std::string error, std::string videoUuid, std::string sourceUuid,
                                std::string videoPath, std::string sessionUuid)
        : videoUuid(std::move(videoUuid)), sourceUuid(std::move(sourceUuid)), videoPath(std::move(videoPath)),
          error(std::move(error)) {
        this->sessionUuid = std::move(sessionUuid);
    }
    std::string videoUuid;
    std::string sourceUuid;
    std::string videoPath;
    std::string error;

    std::optional<std::string> masterFilePath() const override { return videoPath; }
};
void to_json(Platform::JSON& j, const CreateVideoProxyFailedEvent& e);
void from_json(const Platform::JSON& j, CreateVideoProxyFailedEvent& e);

// The file-system path of a file URL text (percent-decoded); the text itself
// when it is no file URL.
std::string filePathOfURL(const std::string& url);

inline constexpr const char* syncCacheSession = "SYNC_CACHE";

struct ResyncCacheCommand final
    : Shared::CommandType<ResyncCacheCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ResyncCacheCommand";
    // The fixed session of this maintenance work.
    static std::string session() { return syncCacheSession; }

    // A fresh uuid unless one is given.
    explicit ResyncCacheCommand(std::optional<std::string> uuid = std::nullopt);

    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
void to_json(Platform::JSON& j, const ResyncCacheCommand& c);
void from_json(const Platform::JSON& j, ResyncCacheCommand& c);

struct ResyncCacheSuccessEvent final : Shared::EventType<ResyncCacheSuccessEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ResyncCacheSuccessEvent";
    ResyncCacheSuccessEvent() { sessionUuid = syncCacheSession; }
};
// Written as an empty object; any JSON value reads as the event.
void to_json(Platform::JSON& j, const ResyncCacheSuccessEvent& e);
void from_json(const Platform::JSON& j, ResyncCacheSuccessEvent& e);

struct ResyncCacheFailedEvent final : Shared::EventType<ResyncCacheFailedEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ResyncCacheFailedEvent";
    explicit ResyncCacheFailedEvent(std::string error = {}) : error(std::move(error)) { sessionUuid = syncCacheSession; }
    std::string error;
};
void to_json(Platform::JSON& j, const ResyncCacheFailedEvent& e);
void from_json(const Platform::JSON& j, ResyncCacheFailedEvent& e);

} // namespace SourceIngestion
