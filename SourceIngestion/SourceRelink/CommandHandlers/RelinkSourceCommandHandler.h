#pragma once

// Relinks a source whose catalog or folder has moved: stops the source's
// real-time monitor, rewrites its relink aggregate for the new location and
// writes it, together with the refresh of a folder source's snapshot and
// folder rows, in one transaction, so a source is never left half relinked.
// The monitor it stopped is started again afterwards, on the new location
// after a relink and on the old one after a failure. Never throws: every
// outcome is a result, also published when a publisher is set.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/SourceRelink/Domain/Models/SourceRelinkAggregate.h"

namespace CorePersistence {
class Database;
}

namespace SourceIngestion {

class SourceRelinkRepository;

struct RelinkSourceCommand final
    : Shared::CommandType<RelinkSourceCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.RelinkSourceCommand";
    RelinkSourceCommand() = default;
    // New random session uuid and uuid.
    RelinkSourceCommand(std::string sourceUuid, std::string targetSourceUrl);
    std::string sourceUuid;
    std::string targetSourceUrl; // path of the new catalog file or folder
    std::optional<std::string> entityUuid() const override { return sourceUuid; }
};
void to_json(Platform::JSON& j, const RelinkSourceCommand& c);
void from_json(const Platform::JSON& j, RelinkSourceCommand& c);

struct SourceRelinkedSuccessEvent final : Shared::EventType<SourceRelinkedSuccessEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SourceRelinkedSuccessEvent";
    std::string sourceUuid;
    std::string previousSourceUrl;
    std::string targetSourceUrl;
};
void to_json(Platform::JSON& j, const SourceRelinkedSuccessEvent& e);
void from_json(const Platform::JSON& j, SourceRelinkedSuccessEvent& e);

struct SourceRelinkedFailureEvent final
    : Shared::EventType<SourceRelinkedFailureEvent, Shared::Event, Shared::FailureEvent, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SourceRelinkedFailureEvent";
    std::string sourceUuid;
    std::string targetSourceUrl;
};
void to_json(Platform::JSON& j, const SourceRelinkedFailureEvent& e);
void from_json(const Platform::JSON& j, SourceRelinkedFailureEvent& e);

// The real-time file-system monitoring of sources.
class SourceMonitoring {
public:
    virtual ~SourceMonitoring() = default;
    // Stops the monitors of the sources; answers those that had one.
    virtual std::vector<Persistence::Source> stopMonitor(const std::vector<Persistence::Source>& sources) = 0;
    virtual void startMonitor(const std::vector<Persistence::Source>& sources) = 0;
};

// Rewrites a source's master paths in the search cache; logs its errors.
class SourcePathCacheUpdating {
public:
    virtual ~SourcePathCacheUpdating() = default;
    virtual void updateCache(const std::string& previousSourceUrl, const Persistence::Source& from) = 0;
};

// The snapshot and folder rows of a folder source at its new location.
// prepare() reads the disk before anything is written; the work it answers
// runs inside the relink's transaction, after the aggregate is written.
class FolderSnapshotRefresh {
public:
    using Write = std::function<void(CorePersistence::Database&, const SourceRelinkAggregate& saved)>;
    struct Prepared {
        Write write;
        // Runs once the transaction has committed.
        std::function<void()> afterCommit;
    };
    virtual ~FolderSnapshotRefresh() = default;
    virtual Prepared prepare(const std::string& previousSourceUrl, const SourceRelinkAggregate& relinked) = 0;
};

class RelinkSourceCommandHandler final
    : public Shared::CommandHandler<RelinkSourceCommand, SourceRelinkedSuccessEvent, SourceRelinkedFailureEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { noSourceRelinkAggregate, noIntegrity, canCreateFinderFile };
        static Errors noSourceRelinkAggregate(const std::string& forUuid) {
            return Errors(Code::noSourceRelinkAggregate, "noSourceRelinkAggregate(forUuid: \"" + forUuid + "\")");
        }
        static Errors noIntegrity(const std::string& url) { return Errors(Code::noIntegrity, "noIntegrity(url: " + url + ")"); }
        static Errors canCreateFinderFile(const std::string& atUrl) {
            return Errors(Code::canCreateFinderFile, "canCreateFinderFile(atUrl: " + atUrl + ")");
        }
        Code code() const { return code_; }

    private:
        Errors(Code code, const std::string& text) : QuilloError(text), code_(code) {}
        Code code_;
    };

    RelinkSourceCommandHandler(std::shared_ptr<SourceRelinkRepository> sourceRelinkRepository,
                               std::shared_ptr<SourcePathCacheUpdating> directSourceCacheService,
                               std::shared_ptr<SourceMonitoring> sourceRealTimeSyncService,
                               std::shared_ptr<FolderSnapshotRefresh> folderSnapshotRefresh,
                               SourceRelinkAggregate::VolumeLookup volumes = SourceRelinkAggregate::systemVolumes());

    Result execute(const RelinkSourceCommand& command) override;

private:
    std::shared_ptr<SourceRelinkRepository> sourceRelinkRepository_;
    std::shared_ptr<SourcePathCacheUpdating> directSourceCacheService_;
    std::shared_ptr<SourceMonitoring> sourceRealTimeSyncService_;
    std::shared_ptr<FolderSnapshotRefresh> folderSnapshotRefresh_;
    SourceRelinkAggregate::VolumeLookup volumes_;
};

} // namespace SourceIngestion
