#pragma once

// The thumbnail computation of one master: its previews, the thumbnails of
// every version (with high-resolution previews of some edited versions),
// and for a video master the thumbnails, summary and storyboard taken once
// from its file and linked to its versions. Saves the statuses, announces
// them and refreshes the ingestion's processing cache. Holds no state
// between executions; runs in its caller's thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/Thumbnail/ThumbnailAggregates.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

namespace Platform {
class Logger;
}
namespace Persistence {
class SourceConfigurationService;
}
namespace Shared {
class IOArbiter;
}
namespace MediaIO {
class ThumbnailService;
class MediaIOModuleConfig;
struct ThumbnailResults;
}

namespace SourceIngestion {

class SourceIngestionModuleConfig;
class ThumbnailRepository;
class SourceProcessingCache;
class DirectSourceCacheService;
class HighResPreviewCrashGuard;

class ComputeMasterVersionsThumbnailsCommandHandler final
    : public Shared::CommandHandler<ComputeMasterVersionsThumbnailsCommand,
                                    MasterVersionsThumbnailsComputedSuccessEvent,
                                    MasterVersionsThumbnailsComputedFailureEvent> {
public:
    // The handler's own errors; their text is the case with its labelled values.
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cannotFetchThumbnailsAggregate, cannotBuildThumbnailUrl, cannotBuildThumbnail, noRepresentation,
                          noMasterPath };
        static Errors cannotFetchThumbnailsAggregate(const std::string& masterUuid);
        static Errors cannotBuildThumbnailUrl(const std::string& versionUuid, Core::ThumbnailsSize size,
                                              Core::ThumbnailFormat format);
        static Errors cannotBuildThumbnail(const std::string& versionUuid, const std::optional<std::string>& fileName);
        static Errors noRepresentation(const std::string& uuid);
        static Errors noMasterPath(const std::string& masterUuid);
        Code code() const { return code_; }

    private:
        Errors(Code code, std::string text) : QuilloError(std::move(text)), code_(code) {}
        Code code_;
    };

    struct Dependencies {
        std::shared_ptr<Platform::Logger> logger;
        std::shared_ptr<const SourceIngestionModuleConfig> config;
        std::shared_ptr<const MediaIO::MediaIOModuleConfig> mediaIOConfig;
        std::shared_ptr<Persistence::SourceConfigurationService> sourceConfigService;
        std::shared_ptr<const MediaIO::ThumbnailService> thumbnailService;
        std::shared_ptr<ThumbnailRepository> thumbnailRepository;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache; // may be null
        std::shared_ptr<DirectSourceCacheService> directCacheService;  // may be null
        std::shared_ptr<Shared::IOArbiter> ioArbiter;                  // null: no slots
        // Null: the process-wide guard.
        HighResPreviewCrashGuard* crashGuard = nullptr;
    };

    explicit ComputeMasterVersionsThumbnailsCommandHandler(Dependencies dependencies);

    // Checked once, before any computation, and by each version's computation.
    Platform::CancellationToken cancellation;

    // Never throws; publishes its result.
    Result execute(const ComputeMasterVersionsThumbnailsCommand& command) override;

    // The steps, each callable on its own.
    void computeMasterPreviews(const MasterVersionsThumbnailsAggregate& aggregate);
    void extractVideoMasterThumbnails(const MasterVersionsThumbnailsAggregate& aggregate,
                                      const std::filesystem::path& at);
    struct RepresentationsOutcome {
        std::vector<std::pair<std::string, std::optional<std::int64_t>>> touched;
        std::vector<std::string> failed;
    };
    RepresentationsOutcome computeRepresentationThumbnails(MasterVersionsThumbnailsAggregate& aggregate);
    Persistence::Representation computeThumbnails(const std::string& forRepresentationUuid,
                                                  const MasterVersionsThumbnailsAggregate& aggregate);
    Persistence::ThumbnailComputationStatusSet linkMasterThumbnails(const Persistence::Master& ofMaster,
                                                                    const Persistence::Representation& to) const;
    void computeHighresPreviewIfNeeded(const MasterVersionsThumbnailsAggregate& aggregate);

    void createVideoSummary(MasterVersionsThumbnailsAggregate& aggregate, const std::filesystem::path& at,
                            std::shared_ptr<const MediaIO::MediaIOModuleConfig> config);
    void createStoryboardAssets(const MasterVersionsThumbnailsAggregate& aggregate, const std::filesystem::path& at);
    Persistence::ThumbnailComputationStatusSet linkVideoSummary(const Persistence::Master& ofMaster,
                                                                const Persistence::Representation& to) const;
    Persistence::ThumbnailComputationStatusSet linkStoryboardAssets(const Persistence::Master& ofMaster,
                                                                    const Persistence::Representation& to) const;

    void publishVersionsThumbnailsComputed(const MasterVersionsThumbnailsAggregate& aggregate, bool rewriteCache);
    void refreshProcessingCache(const MasterVersionsThumbnailsAggregate& aggregate);

private:
    struct StrategyOutcome;
    StrategyOutcome existingThumbnails(const std::string& uuid, const MasterVersionsThumbnailsAggregate& aggregate);
    StrategyOutcome renderVersionThumbnails(const std::string& uuid, const MasterVersionsThumbnailsAggregate& aggregate);
    std::pair<Persistence::ThumbnailComputationStatusSet, std::optional<Platform::Data>>
    writeThumbnails(const MediaIO::ThumbnailResults& results, bool createSymLink,
                    const Persistence::Representation& representation);
    // Inside an input/output slot of the file's volume when the file is known.
    void inSlot(const std::optional<std::filesystem::path>& url, const std::function<void()>& operation);

    Dependencies d_;
};

// Makes a symbolic link at `at` pointing to `target`: built under a
// temporary name in the destination folder and renamed into place, so an
// existing link at `at` is replaced, never followed. Refuses a destination
// folder reached through a symbolic link below `storeRoot`.
void placeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& at,
                       const std::optional<std::filesystem::path>& storeRoot);

} // namespace SourceIngestion
