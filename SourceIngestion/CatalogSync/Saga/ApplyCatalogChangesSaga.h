#pragma once

// Applies one batch of file-system changes of a folder source to the
// database: corrects what the monitor is known to get wrong, creates the new
// folders, moves and deletes the rows of moved and deleted files and folders,
// re-reads the changed files in a worker session of its own and waits for it,
// then reports one success or failure event. Runs of one source never
// overlap: a second run waits for the first.
//
// Threads: execute() blocks its caller for the whole run; the saga keeps no
// state between runs and may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/FSMonitor/FSChangeSet.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesStore.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFolderNode.h"

namespace Platform {
class Logger;
}
namespace Shared {
class CommandHandlerFactory;
class CommandScheduler;
} // namespace Shared

namespace SourceIngestion {

class AnnouncedWriteLedger;
class AnnouncedWriteReconciler;
class DirectSourceCacheService;
struct RealtimeExplanation;
class FileSystemFoldersService;
class SourceProcessingRepository;
class SourceService;

// What a batch comes to once sorted.
struct FilesUpdates {
    std::set<std::string> filesToReingest;
    std::set<std::string> deletedMediaFiles;
    std::set<Core::FileMove> movedMediaFiles;
    std::set<std::string> touchedSideCars;
    std::set<std::string> deletedSideCars;
    std::set<Core::FileMove> movedSideCars;
    std::set<std::string> foldersToCreate;
};

// What the worker session of the changed files reports.
struct ReingestionResult {
    std::vector<std::string> modifiedMastersUuids;
    std::vector<std::string> modifiedVersionUuids;
    std::vector<std::string> modifiedThumbnailsVersionUuids;
};

// The identity and dates of an item on disk.
struct NodeInformation {
    std::string nodeUuid;
    Platform::Date creationDate;
    Platform::Date attributeModificationDate;
    Platform::Date contentModificationDate;
};

struct ApplyCatalogChangesDependencies {
    std::shared_ptr<Platform::Logger> logger;
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler;
    std::shared_ptr<ApplyCatalogChangesStore> store;
    std::shared_ptr<FileSystemFoldersService> filesystemFoldersService;
    std::shared_ptr<SourceProcessingRepository> sourceProcessingRepository;
    std::shared_ptr<DirectSourceCacheService> directCacheService;
    std::shared_ptr<SourceService> sourceService;
    // Both optional: without them no change counts as the application's own.
    std::shared_ptr<AnnouncedWriteReconciler> announcedWriteReconciler;
    std::shared_ptr<AnnouncedWriteLedger> announcedWriteLedger;
    // Runs the master-deletion handler in process: its success event, or the
    // commandHasFailed error carrying its failure event.
    std::function<MastersDeletedSuccessEvent(const DeleteMastersCommand&)> deleteMasters;
    // How long the worker session of the changed files may take.
    double ingestionTimeOut = 120;
};

class ApplyCatalogChangesSaga final
    : public Shared::SchedulableSaga<ApplyCatalogChangesCommand, CatalogChangesAppliedSuccessEvent,
                                     CatalogChangesAppliedFailureEvent> {
public:
    class Errors : public Platform::QuilloError {
    public:
        static Errors invalidSource(const std::string& atUrl);
        static Errors cantCreateFolderNode(const std::string& atPath);
        static Errors cantCreateFolder(const std::string& atPath);
        static Errors cantFindAFolderForMove(const Core::FileMove& fileMove);
        static Errors cantFindAFolderForPath(const std::string& atPath);
        static Errors hasDeleteSource(const std::string& atUrl);
        static Errors ingestionSessionFailed(const std::string& error);
        static Errors emptyEventPublisher();

    private:
        explicit Errors(const std::string& text) : QuilloError(text) {}
    };

    explicit ApplyCatalogChangesSaga(ApplyCatalogChangesDependencies dependencies);

    Result execute(const ApplyCatalogChangesCommand& command) override;

    FilesUpdates computeFilesUpdates(const ApplyCatalogChangesCommand& command);
    std::set<std::string> computeFoldersToCreate(const ApplyCatalogChangesCommand& command, std::int64_t sourceId);
    std::set<std::string> computeTouchedFiles(const ApplyCatalogChangesCommand& command, std::int64_t sourceId,
                                              const std::set<std::string>& sideCars,
                                              const std::set<std::string>& deletedMediaFiles,
                                              const std::vector<Core::FileMove>& movedSideCars,
                                              const std::set<Core::FileMove>& movedMediaFiles);

    std::vector<FileSystemFolderNode> addFoldersEntities(const Persistence::Source& source,
                                                         const std::set<std::string>& folderPaths);
    std::pair<std::vector<Persistence::FileSystemFolder>, std::vector<MovedMaster>>
    moveFilesEntities(const Persistence::Source& source, const std::vector<Core::FileMove>& movedFolders,
                      const std::set<Core::FileMove>& movedFiles, const std::set<Core::FileMove>& movedSideCar);
    std::pair<std::vector<std::int64_t>, std::vector<DeletedMaster>>
    deleteFilesEntities(const Persistence::Source& source, const std::vector<std::string>& atFoldersPaths,
                        const std::set<std::string>& atPaths, const std::set<std::string>& deletedSideCarsPaths);

    // Queues a worker session over the paths and waits for its end; the
    // wait is set up before the command is queued, so the end cannot be missed.
    ReingestionResult reingest(const Persistence::Source& source, const std::vector<std::string>& paths,
                               bool metadataOnly = false);
    // The files changed only by the application's own announced writes:
    // their metadata read again, then the writes marked applied.
    void ingestExplainedChanges(const RealtimeExplanation& explanation, const Persistence::Source& source);

    static std::optional<NodeInformation> getNodeInformations(const std::string& atPath,
                                                              const std::optional<std::string>& rootDevice = {});

private:
    Result run(ApplyCatalogChangesCommand command);
    std::optional<FileSystemFolderNode> folderNode(std::int64_t sourceId, const std::string& path) const;
    void reclassify(ApplyCatalogChangesCommand& command);
    std::optional<RealtimeExplanation> discountAnnouncedWrites(ApplyCatalogChangesCommand& command);
    std::optional<std::string> rootDevice(const Persistence::Source& source) const;
    void debug(const std::string& text) const;
    void info(const std::string& text) const;
    void error(const std::string& text) const;

    ApplyCatalogChangesDependencies d_;
};

} // namespace SourceIngestion
