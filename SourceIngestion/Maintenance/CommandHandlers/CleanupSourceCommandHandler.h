/*
 * Declares the clean-up command, the events that report its outcome and the handler that turns one
 * into the other. The session uuid of the command is copied into the success or failure event,
 * which lets a listener match an outcome to its request. Command and events have free to_json and
 * from_json functions in their own namespace, where the JSON library finds them by argument type.
 */
#pragma once

// Removes one ingested source from the application: its catalog rows (the
// source row stays, marked deleted), then its thumbnail, preview and video
// folders, its search-cache rows, its annotation write-back failures and, on
// request, the local data and authorization of its cloud account. Run by the
// queue's workers and directly by the sagas that remove sources; never
// throws: every outcome is a result, also published when a publisher is set.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventType.h"

namespace Persistence {
// Forward declarations are enough here because the handler holds these types only through
// shared_ptr; the .cpp includes the full definitions it calls.
class AnnotationSyncFailureRepository;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReaderFactory;
class SharedSourceRepository;
class SourceMaintenanceService;

struct CleanupSourceCommand final
    : Shared::CommandType<CleanupSourceCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    // Written out as text, so renaming the struct or its namespace does not change it.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CleanupSourceCommand";
    // Leaves sourceUuid to be filled in afterwards, as from_json does.
    CleanupSourceCommand() = default;
    // New random uuid and session uuid.
    CleanupSourceCommand(std::string sourceUuid, bool shouldRemoveCloudResources);
    std::string sourceUuid;
    // Takes effect only for cloud sources; for others the handler ignores it.
    bool shouldRemoveCloudResources = false;
    // Names the source, not the command, as the entity concerned.
    std::optional<std::string> entityUuid() const override { return sourceUuid; }
};
void to_json(Platform::JSON& j, const CleanupSourceCommand& c);
void from_json(const Platform::JSON& j, CleanupSourceCommand& c);

struct SourceCleanedSuccessEvent final
    : Shared::EventType<SourceCleanedSuccessEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SourceCleanedSuccessEvent";
    std::string sourceUuid;
    // The database row id, next to the uuid that the command was given.
    std::int64_t sourceId = 0;
    bool shouldRemoveCloudResources = false;
};
void to_json(Platform::JSON& j, const SourceCleanedSuccessEvent& e);
void from_json(const Platform::JSON& j, SourceCleanedSuccessEvent& e);

// Also a FailureEvent, which brings the error text along as an inherited field.
struct SourceCleanedFailureEvent final
    : Shared::EventType<SourceCleanedFailureEvent, Shared::Event, Shared::FailureEvent, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SourceCleanedFailureEvent";
    std::string sourceUuid;
    bool shouldRemoveCloudResources = false;
    // Set to false in each failure this handler builds.
    bool isSourceRemoval = false;
};
void to_json(Platform::JSON& j, const SourceCleanedFailureEvent& e);
void from_json(const Platform::JSON& j, SourceCleanedFailureEvent& e);

struct ContainedSourceCleanedSuccessEvent final : Shared::EventType<ContainedSourceCleanedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ContainedSourceCleanedSuccessEvent";
    std::string sourceUuid;
    std::int64_t sourceId = 0;
};
void to_json(Platform::JSON& j, const ContainedSourceCleanedSuccessEvent& e);
void from_json(const Platform::JSON& j, ContainedSourceCleanedSuccessEvent& e);

// Removes the search-cache rows of sources.
class SearchCachePurging {
public:
    // Virtual because the handler holds implementations through this base type.
    virtual ~SearchCachePurging() = default;
    // Takes a list, though the handler passes one id per call. Standard exceptions thrown here are
    // logged by purgeSearchIndex.
    virtual void deleteCacheForSources(const std::vector<std::int64_t>& sourceIds) = 0;
};

class CleanupSourceCommandHandler final
    : public Shared::CommandHandler<CleanupSourceCommand, SourceCleanedSuccessEvent, SourceCleanedFailureEvent> {
public:
    // Thrown and caught within execute, so callers meet it as a failure event and not as an
    // exception.
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { unknownSource };
        static Errors unknownSource(const std::string& forUuid) {
            return Errors("unknownSource(forUuid: \"" + forUuid + "\")");
        }
        // Constant while there is a single code; a second one would need a stored member.
        Code code() const { return Code::unknownSource; }

    private:
        explicit Errors(const std::string& text) : QuilloError(text) {}
    };

    // The reader factory, search cache and annotation repository may be null, and their steps are
    // then skipped or logged. The maintenance service and the source repository are used without a
    // check and must be set.
    CleanupSourceCommandHandler(std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
                                std::shared_ptr<SourceMaintenanceService> sourceMaintenanceService,
                                std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
                                std::shared_ptr<SearchCachePurging> fastSearchAnalyticRepository,
                                std::shared_ptr<Persistence::AnnotationSyncFailureRepository> annotationSyncFailureRepository,
                                std::shared_ptr<Platform::Logger> logger = nullptr);

    // Returns the result after the attempt to publish it, which may differ from the one first
    // built.
    Result execute(const CleanupSourceCommand& command) override;
    // Public, so the cache rows of a source can be purged without running the whole command.
    void purgeSearchIndex(std::int64_t forSourceId, const std::optional<std::string>& sourceName);

private:
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory_;
    std::shared_ptr<SourceMaintenanceService> sourceMaintenanceService_;
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository_;
    std::shared_ptr<SearchCachePurging> fastSearchAnalyticRepository_;
    std::shared_ptr<Persistence::AnnotationSyncFailureRepository> annotationSyncFailureRepository_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
