/*
 * Declares three commands that each name one source by uuid, their events and their handlers.
 * Macros generate the commands and events, which differ only in name, and are undefined again once
 * used. The summary and web-asset handlers work on a ThumbnailRepository, the proxy handler on a
 * MasterRepository, and all of them ask a VideoThumbnailUrlManager where the files lie. A success
 * event returns the uuid with the number of files counted, a failure event the uuid with an error.
 */
#pragma once

// The clean-ups of one source's video summaries and video web assets
// (storyboard images and descriptions): the files of its video masters and
// of their versions are removed and the versions' flags for them cleared;
// and of its video proxies.
// Never throw: every outcome is a result, published and logged.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventType.h"

namespace MediaIO {
class VideoThumbnailUrlManager;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class MasterRepository;
class ThumbnailRepository;

// The # operator turns the struct name into text that joins the prefix:
// CleanUpSourceVideoProxiesCommand gets "QuilloSourceIngestion.CleanUpSourceVideoProxiesCommand".
// Renaming a struct therefore changes its qualified name too.
#define QUILLO_SOURCE_CLEANUP_COMMAND(Name)                                                                            \
    struct Name final : Shared::CommandType<Name> {                                                                    \
        static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion." #Name;                          \
        std::string sourceUuid;                                                                                        \
    };                                                                                                                 \
    void to_json(Platform::JSON& j, const Name& c);                                                                    \
    void from_json(const Platform::JSON& j, Name& c);
// The failure struct declares only the uuid. The error member that the handlers set on it is
// inherited from its base, and the JSON functions write both.
#define QUILLO_SOURCE_CLEANUP_EVENTS(Succeeded, Failed)                                                                \
    struct Succeeded final : Shared::EventType<Succeeded> {                                                            \
        static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion." #Succeeded;                     \
        std::string sourceUuid;                                                                                        \
        std::int64_t filesRemoved = 0;                                                                                 \
    };                                                                                                                 \
    void to_json(Platform::JSON& j, const Succeeded& e);                                                               \
    void from_json(const Platform::JSON& j, Succeeded& e);                                                             \
    struct Failed final : Shared::EventType<Failed, Shared::Event, Shared::FailureEvent> {                             \
        static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion." #Failed;                        \
        std::string sourceUuid;                                                                                        \
    };                                                                                                                 \
    void to_json(Platform::JSON& j, const Failed& e);                                                                  \
    void from_json(const Platform::JSON& j, Failed& e);

// Each command goes with a succeeded and a failed event. The source file has a matching macro that
// defines the JSON functions declared here, so the two lists must stay in step.
QUILLO_SOURCE_CLEANUP_COMMAND(CleanUpSourceVideoSummariesCommand)
QUILLO_SOURCE_CLEANUP_EVENTS(CleanUpSourceVideoSummariesSucceededEvent, CleanUpSourceVideoSummariesFailedEvent)
QUILLO_SOURCE_CLEANUP_COMMAND(CleanUpSourceVideoWebAssetsCommand)
QUILLO_SOURCE_CLEANUP_EVENTS(CleanUpSourceVideoWebAssetsSucceededEvent, CleanUpSourceVideoWebAssetsFailedEvent)
QUILLO_SOURCE_CLEANUP_COMMAND(CleanUpSourceVideoProxiesCommand)
QUILLO_SOURCE_CLEANUP_EVENTS(CleanUpSourceVideoProxiesSucceededEvent, CleanUpSourceVideoProxiesFailedEvent)

#undef QUILLO_SOURCE_CLEANUP_COMMAND
#undef QUILLO_SOURCE_CLEANUP_EVENTS

// 1 when something (a dangling link included) was there and is gone, else 0.
std::int64_t removeItemIfPresent(const std::filesystem::path& at);

// Deletes the summary file of each video master and of its versions, then clears the summary flag
// on the versions that had it. Only aggregates with a changed flag are written back.
class CleanUpSourceVideoSummariesCommandHandler final
    : public Shared::CommandHandler<CleanUpSourceVideoSummariesCommand, CleanUpSourceVideoSummariesSucceededEvent,
                                    CleanUpSourceVideoSummariesFailedEvent> {
public:
    // Without a logger the module's own is used. The repository and the url manager are not tested
    // for null, here or in execute.
    CleanUpSourceVideoSummariesCommandHandler(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                                              std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                                              std::shared_ptr<Platform::Logger> logger = nullptr);
    Result execute(const CleanUpSourceVideoSummariesCommand& command) override;

private:
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    // Const because the handler only asks it for locations; the deleting is done by this code
    // itself.
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager_;
    std::shared_ptr<Platform::Logger> logger_;
};

// Runs like the summary clean-up but covers two files per item, storyboard image and description,
// and two flags per version. Finding either flag clears both.
class CleanUpSourceVideoWebAssetsCommandHandler final
    : public Shared::CommandHandler<CleanUpSourceVideoWebAssetsCommand, CleanUpSourceVideoWebAssetsSucceededEvent,
                                    CleanUpSourceVideoWebAssetsFailedEvent> {
public:
    CleanUpSourceVideoWebAssetsCommandHandler(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                                              std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                                              std::shared_ptr<Platform::Logger> logger = nullptr);
    Result execute(const CleanUpSourceVideoWebAssetsCommand& command) override;

private:
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager_;
    std::shared_ptr<Platform::Logger> logger_;
};

// The proxy movies of the versions of the source's video masters. Nothing in
// the database changes; an existing proxy counts once its removal was tried.
class CleanUpSourceVideoProxiesCommandHandler final
    : public Shared::CommandHandler<CleanUpSourceVideoProxiesCommand, CleanUpSourceVideoProxiesSucceededEvent,
                                    CleanUpSourceVideoProxiesFailedEvent> {
public:
    // Takes a MasterRepository where the other two take a ThumbnailRepository, because it needs
    // the versions of each master and changes no thumbnail flags.
    CleanUpSourceVideoProxiesCommandHandler(std::shared_ptr<MasterRepository> masterRepository,
                                            std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager,
                                            std::shared_ptr<Platform::Logger> logger = nullptr);
    // A link whose target is gone is neither removed nor counted, unlike in the other two
    // clean-ups, which go through removeItemIfPresent.
    Result execute(const CleanUpSourceVideoProxiesCommand& command) override;

private:
    std::shared_ptr<MasterRepository> masterRepository_;
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager_;
    // Not null after construction, since the constructor puts the module's logger in place of a
    // missing one.
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
