/*
 * Five handlers share one shape: the source's id is checked, the repository does its work, then
 * follow-up steps run and a success event is built. Whatever is thrown inside the try block turns
 * into a failure event carrying the error text, and either outcome goes through publishResult.
 * Master and representation deletions narrow the requested ids through the guard first; node and
 * folder deletions hand theirs straight to the repository. Generated-file removal is best effort
 * and cannot change the outcome. The first three handlers load the source by uuid, while the last
 * two take it from the command.
 */
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"

#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

namespace SourceIngestion {

namespace {

// A source that exists and has a database id, or the handler's noSource error.
Persistence::Source requireSource(const SourceSyncRepository& repository, const std::string& uuid,
                                  const char* label) {
    // Existence and id are tested together, so callers may dereference source.id without a check
    // of their own. The label only goes into the error, to tell which kind of lookup failed.
    auto source = repository.source(uuid);
    if (!source || !source->id)
        throw HandlerError::withText("noSource", label, uuid);
    return *source;
}

// The ids the guard lets through; everything when there is no guard.
std::set<std::string> guarded(const DeletionHandlerDependencies& d, const Persistence::Source& source,
                              const std::set<std::string>& ids, bool masters) {
    if (!d.deletionGuard)
        return ids;
    // The resolvers capture this shared pointer by value, so they hold the repository themselves
    // and do not depend on the lifetime of d.
    auto repository = d.sourceSyncRepository;
    // The masters flag picks the lookup for both resolvers, so paths and volumes always come from
    // the same kind of record as the ids.
    auto paths = [repository, masters](const std::string& uuid, const std::set<std::string>& of) {
        return masters ? repository->masterPaths(uuid, of) : repository->representationPaths(uuid, of);
    };
    auto volumes = [repository, masters](const std::string& uuid, const std::set<std::string>& of) {
        return masters ? repository->masterVolumePaths(uuid, of)
                       : repository->representationVolumePaths(uuid, of);
    };
    // The result can be smaller than ids, even empty, without an exception; callers must go on
    // with the returned set, not with the ids they were asked to delete.
    return d.deletionGuard->safeToDelete(source, ids, paths, volumes);
}

// Called after the repository step. Errors are swallowed because a throw here would reach the
// handler's catch and report a failure for rows that are already deleted. Without a thumbnail
// service the call does nothing.
void removeStoredFiles(const DeletionHandlerDependencies& d, const std::vector<std::string>& uuids,
                       const Persistence::Source& source, bool includingVideoSequences) {
    if (!d.thumbnailService)
        return;
    try {
        d.thumbnailService->removeStoredFiles(uuids, source.id, source.internalUuid(),
                                              includingVideoSequences);
    } catch (...) {
        // Leftover generated files are harmless; the rows are gone.
    }
}

// The error's own text for a case of ours; the default rendering for others.
std::string plainText(const std::exception_ptr& error) {
    return errorText(error);
}

} // namespace

// The success event names only the ids the guard released, whereas the failure event repeats the
// full requested set. With 10 ids requested and 4 held back, success reports 6 and failure would
// report 10.
DeleteMastersCommandHandler::Result
DeleteMastersCommandHandler::execute(const DeleteMastersCommand& command) {
    auto failure = [&](const std::string& text) {
        return MastersDeletedFailureEvent(command.sourceUuid, command.mastersExternalIds, text);
    };
    // Result gets a placeholder so that it can be assigned inside the try; the empty text is
    // replaced on the success path and in the catch.
    Result result = Result::failure(failure(""));
    try {
        auto source = requireSource(*d_.sourceSyncRepository, command.sourceUuid, "forUuid");
        auto safe = guarded(d_, source, command.mastersExternalIds, true);
        // If the guard held everything back, safe is empty; the repository is still called and the
        // handler goes on to a success event with no ids.
        auto deleted = d_.sourceSyncRepository->deleteMasters(command.sourceUuid, safe);
        std::vector<std::string> uuids;
        // Generated files are looked up by the uuid of the master and of its versions alike: one
        // master with two versions adds three uuids. They are copied out here because deleted is
        // moved into the event below.
        for (const auto& master : deleted) {
            uuids.push_back(master.masterUuid);
            uuids.insert(uuids.end(), master.versionsUuids.begin(), master.versionsUuids.end());
        }
        removeStoredFiles(d_, uuids, source, true);
        MastersDeletedSuccessEvent event(*source.id, command.sourceUuid, safe, std::move(deleted));
        // The cache is updated from the event, so this has to happen before the event is moved
        // into the result.
        if (d_.directCacheService)
            d_.directCacheService->updateCache(event);
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(failure(plainText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

// Nodes skip the deletion guard and have no generated files to remove, which leaves the repository
// call and the cache update.
DeleteNodesCommandHandler::Result DeleteNodesCommandHandler::execute(const DeleteNodesCommand& command) {
    auto failure = [&](const std::string& text) {
        return NodesDeletedFailureEvent(command.sourceUuid, command.nodesExternalIds, text);
    };
    Result result = Result::failure(failure(""));
    try {
        auto source = requireSource(*d_.sourceSyncRepository, command.sourceUuid, "withUuid");
        auto ids = d_.sourceSyncRepository->deleteNodes(command.sourceUuid, command.nodesExternalIds);
        // The event carries both the ids the repository returned and the external ids requested,
        // so a listener can match on either.
        NodesDeletedSuccessEvent event(*source.id, command.sourceUuid, std::move(ids),
                                       command.nodesExternalIds);
        if (d_.directCacheService)
            d_.directCacheService->updateCache(event);
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(failure(plainText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

// Follows the path of the master deletion, but resolves representation paths for the guard and
// leaves video sequences out of the file removal.
DeleteRepresentationsCommandHandler::Result
DeleteRepresentationsCommandHandler::execute(const DeleteRepresentationsCommand& command) {
    auto failure = [&](const std::string& text) {
        return RepresentationsDeletedFailureEvent(command.sourceUuid, command.representationsExternalIds,
                                                  text);
    };
    Result result = Result::failure(failure(""));
    try {
        auto source = requireSource(*d_.sourceSyncRepository, command.sourceUuid, "forUuid");
        auto safe = guarded(d_, source, command.representationsExternalIds, false);
        auto deleted = d_.sourceSyncRepository->deleteRepresentations(command.sourceUuid, safe);
        // Versions made again keep their other generated files; all go otherwise.
        removeStoredFiles(d_, deleted.representationsUuids, source, false);
        // Moves deleted away, so its representation uuids must have been used for the file removal
        // before this point.
        RepresentationsDeletedSuccessEvent event(*source.id, command.sourceUuid, safe, std::move(deleted));
        if (d_.directCacheService)
            d_.directCacheService->updateCache(event);
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(failure(plainText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

// Works on the source inside the command without loading it again, and touches neither the guard,
// the search cache nor generated files.
DeleteFileSystemFoldersCommandHandler::Result
DeleteFileSystemFoldersCommandHandler::execute(const DeleteFileSystemFoldersCommand& command) {
    const auto uuid = command.source.internalUuid();
    auto failure = [&](const std::string& text) {
        return FileSystemFoldersDeletedFailureEvent(uuid, command.fsFoldersIdsTodelete, text);
    };
    Result result = Result::failure(failure(""));
    try {
        // The command's source may never have been saved and then has no id. Throwing inside the
        // try turns that into an ordinary failure event, and makes the dereferences below valid.
        if (!command.source.id)
            throw HandlerError::withText("noSource", "forUuid", uuid);
        std::vector<std::int64_t> deleted;
        // An empty request skips the repository and still succeeds, with an empty list of deleted
        // folders.
        if (!command.fsFoldersIdsTodelete.empty())
            deleted = d_.sourceSyncRepository->deleteFileSystemFolders(*command.source.id,
                                                                       command.fsFoldersIdsTodelete);
        result = Result::success(
            FileSystemFoldersDeletedSuccessEvent(*command.source.id, uuid, std::move(deleted)));
    } catch (...) {
        result = Result::failure(failure(plainText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

// Deletes no rows: it compares the given uuids with those that exist now and removes generated
// files for the difference.
RemoveFilesOfVersionsNotRecreatedCommandHandler::Result
RemoveFilesOfVersionsNotRecreatedCommandHandler::execute(
    const RemoveFilesOfVersionsNotRecreatedCommand& command) {
    const auto uuid = command.source.internalUuid();
    auto failure = [&](const std::string& text) { return VersionFilesRemovedFailureEvent(uuid, text); };
    Result result = Result::failure(failure(""));
    try {
        if (!command.source.id)
            throw HandlerError::withText("noSource", "forUuid", uuid);
        // Must run after the sync has written its versions back, or versions about to return would
        // look gone and lose their files. Given A, B and C with only B existing again, toClean
        // becomes A and C.
        auto again = d_.sourceSyncRepository->existingUuids(uuid, command.representationsUuids);
        std::vector<std::string> toClean;
        for (const auto& representation : command.representationsUuids)
            if (!again.count(representation))
                toClean.push_back(representation);
        if (!toClean.empty())
            removeStoredFiles(d_, toClean, command.source, false);
        // The uuids are moved into the event only after the removal has used them. The list is
        // empty when every version came back, which also counts as success.
        result = Result::success(VersionFilesRemovedSuccessEvent(uuid, std::move(toClean)));
    } catch (...) {
        result = Result::failure(failure(plainText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

} // namespace SourceIngestion
