#pragma once

// Closes one re-processing pass once its masters are done: reads what the
// pass reported (the outputs of its end-of-batch messages), deletes the
// masters, versions and folders the catalog no longer holds, refreshes the
// search cache and hands the source back. Never throws; the source is handed
// back exactly once on every road.
//
// Nothing is deleted on a doubt: an interrupted pass, a master the reader
// could not read, a queued master that never reported, or a pass that queued
// nothing over a source that still has masters skips every deletion. Masters
// that failed, or that the small-image filter left out, keep their records.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Log/LogLevel.h"
#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"

namespace Platform {
class Logger;
}
namespace MessageQueue {
class MessageQueue;
struct Message;
} // namespace MessageQueue

namespace SourceIngestion {

class DirectSourceCacheService;
class ExistingSourceDeletions;
class ExistingSourceRepository;
class FileSystemFolderIngestionService;
class SourceService;

struct ProcessEndOfExistingSourceDependencies {
    std::shared_ptr<Platform::Logger> logger;
    std::shared_ptr<SourceService> sourceService;
    // Optional: without one every deletion is skipped, with an error line.
    std::shared_ptr<ExistingSourceDeletions> deletions;
    std::shared_ptr<MessageQueue::MessageQueue> messageQueue;
    std::shared_ptr<ExistingSourceRepository> existingSourceRepository;
    // Writes the status of the source with that internal uuid; may throw.
    std::function<void(const std::string& sourceUuid, Persistence::SourceStatus status)> writeSourceStatus;
    // Records the given paths that name sidecars as read in the source; optional.
    std::function<void(const std::vector<std::string>& paths, const Persistence::Source& in)> recordSideCarsRead;
    // Optional.
    std::shared_ptr<DirectSourceCacheService> directCacheService;
    std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderIngestionService;
    // Whether the running work is being cancelled; optional.
    std::function<bool()> isCancelled;
};

class ProcessEndOfExistingSourceCommandHandler final
    : public Shared::SchedulableSaga<EndOfImageExistingSourceMediaProcessedCommand, ExistingSourceProcessedSuccess,
                                     ExistingSourceProcessedError>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    explicit ProcessEndOfExistingSourceCommandHandler(ProcessEndOfExistingSourceDependencies dependencies);

    Result execute(const EndOfImageExistingSourceMediaProcessedCommand& command) override;

    // Why the pass's deletions must be skipped, or none.
    static std::optional<std::string> deletionSkipReason(const std::vector<MessageQueue::Message>& messages,
                                                         const std::set<std::string>& scheduledIds,
                                                         const std::set<std::string>& reportedCatalogMasterIds,
                                                         std::size_t sourceMasterCount, bool isSubsetPass,
                                                         std::int64_t unreadMastersCount = 0);

    void deleteMasters(const std::string& sourceUuid, const std::set<std::string>& mastersUuids);
    void deleteRepresentations(const std::string& sourceUuid, const std::set<std::string>& representationsUuids);
    std::vector<std::int64_t> deleteFileSystemFolders(const Persistence::Source& source,
                                                      const std::vector<std::int64_t>& folderIds,
                                                      const std::string& sessionUuid);

private:
    void handBack(const EndOfImageExistingSourceMediaProcessedCommand& command);
    void log(Platform::LogLevel level, const std::string& text) const;

    ProcessEndOfExistingSourceDependencies d_;
};

} // namespace SourceIngestion
