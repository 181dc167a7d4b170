#pragma once

// The handlers that remove what a sync found gone: masters, catalog nodes,
// representations and file-system folders of a source, with their generated
// files and search-cache rows, and the generated files of versions a sync did
// not make again. Each checks the source, does one repository operation in one
// transaction, cleans up after it, publishes its result and returns it; none
// throws. Master and representation deletions only take what the deletion
// guard lets through.

#include <memory>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"

namespace MediaIO {
class ThumbnailService;
}

namespace SourceIngestion {

class DirectSourceCacheService;
class FileBasedDeletionGuard;
class SourceSyncRepository;

// Optional members are skipped when absent.
struct DeletionHandlerDependencies {
    std::shared_ptr<SourceSyncRepository> sourceSyncRepository;
    std::shared_ptr<DirectSourceCacheService> directCacheService;
    std::shared_ptr<FileBasedDeletionGuard> deletionGuard;
    std::shared_ptr<const MediaIO::ThumbnailService> thumbnailService;
};

class DeleteMastersCommandHandler final
    : public Shared::CommandHandler<DeleteMastersCommand, MastersDeletedSuccessEvent,
                                    MastersDeletedFailureEvent> {
public:
    explicit DeleteMastersCommandHandler(DeletionHandlerDependencies d) : d_(std::move(d)) {}
    Result execute(const DeleteMastersCommand& command) override;

private:
    DeletionHandlerDependencies d_;
};

class DeleteNodesCommandHandler final
    : public Shared::CommandHandler<DeleteNodesCommand, NodesDeletedSuccessEvent, NodesDeletedFailureEvent> {
public:
    explicit DeleteNodesCommandHandler(DeletionHandlerDependencies d) : d_(std::move(d)) {}
    Result execute(const DeleteNodesCommand& command) override;

private:
    DeletionHandlerDependencies d_;
};

class DeleteRepresentationsCommandHandler final
    : public Shared::CommandHandler<DeleteRepresentationsCommand, RepresentationsDeletedSuccessEvent,
                                    RepresentationsDeletedFailureEvent> {
public:
    explicit DeleteRepresentationsCommandHandler(DeletionHandlerDependencies d) : d_(std::move(d)) {}
    Result execute(const DeleteRepresentationsCommand& command) override;

private:
    DeletionHandlerDependencies d_;
};

class DeleteFileSystemFoldersCommandHandler final
    : public Shared::SchedulableSaga<DeleteFileSystemFoldersCommand, FileSystemFoldersDeletedSuccessEvent,
                                     FileSystemFoldersDeletedFailureEvent> {
public:
    explicit DeleteFileSystemFoldersCommandHandler(DeletionHandlerDependencies d) : d_(std::move(d)) {}
    Result execute(const DeleteFileSystemFoldersCommand& command) override;

private:
    DeletionHandlerDependencies d_;
};

class RemoveFilesOfVersionsNotRecreatedCommandHandler final
    : public Shared::SchedulableSaga<RemoveFilesOfVersionsNotRecreatedCommand,
                                     VersionFilesRemovedSuccessEvent, VersionFilesRemovedFailureEvent> {
public:
    explicit RemoveFilesOfVersionsNotRecreatedCommandHandler(DeletionHandlerDependencies d)
        : d_(std::move(d)) {}
    Result execute(const RemoveFilesOfVersionsNotRecreatedCommand& command) override;

private:
    DeletionHandlerDependencies d_;
};

} // namespace SourceIngestion
