#pragma once

// Ingests one master of a catalog: obtains the source's reader (rebuilding
// it after a restart), compares the master with its last recorded edit, and
// runs full processing, a metadata-only refresh or a structure-only update
// inline. Exactly one result per command, success or failure, published
// before it is returned. One saga may serve many commands at once; it keeps
// no state between them besides the handle of the last re-parsing task.

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"
#include "SourceIngestion/Shared/Infrastructure/LastMasterEditAggregate.h"

namespace CatalogKit {
class MasterMediaDefinition;
class VersionMediaDefinition;
} // namespace CatalogKit
namespace MessageQueue {
class MessageQueue;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderCache;
class CatalogReaderFactory;
class ExistingSourceRepository;
class FileSystemFolderIngestionService;
class MasterProcessingSteps;
class SharedSourceRepository;

class ProcessCatalogMasterSagaError : public Platform::QuilloError {
public:
    enum class Code { noMasterFound, couldNotComputeThumbnails, noCachedCatalogHelper };
    static ProcessCatalogMasterSagaError noMasterFound(const std::string& withId);
    static ProcessCatalogMasterSagaError noCachedCatalogHelper();
    Code code() const { return code_; }

private:
    ProcessCatalogMasterSagaError(Code code, std::string text) : QuilloError(std::move(text)), code_(code) {}
    Code code_;
};

struct ProcessCatalogMasterSagaDependencies {
    std::shared_ptr<Platform::Logger> logger;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache;
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory;
    std::shared_ptr<MasterProcessingSteps> steps;
    std::shared_ptr<MessageQueue::MessageQueue> messageQueue;
    std::shared_ptr<ExistingSourceRepository> existingSourceRepository;
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository;
    std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderIngestionService;
};

class ProcessCatalogMasterSaga final
    : public Shared::SchedulableSaga<ProcessCatalogMasterCommand, CatalogMasterProcessingSucceededEvent,
                                     CatalogMasterProcessingFailedEvent> {
public:
    explicit ProcessCatalogMasterSaga(ProcessCatalogMasterSagaDependencies dependencies);

    Result execute(const ProcessCatalogMasterCommand& command) override;

    // The refresh with the structures of the master's versions; none when
    // nothing was refreshed or written (the master is then processed as
    // decided), else a refresh that succeeded or a failure of the structures.
    std::optional<MetadataWithStructuresOutcome> refreshMetadataOnly(const ProcessCatalogMasterCommand& command);
    std::optional<LastMasterEditAggregate> getExistingLastMasterEdit(const ProcessCatalogMasterCommand& command);
    bool shouldProcessMaster(const std::string& sourceUuid, const std::optional<LastMasterEditAggregate>& record,
                             const std::string& catalogMasterId, CatalogReader& reader);
    std::shared_ptr<CatalogReader> getCatalogReaderAndCreateSourceAggregate(const ProcessCatalogMasterCommand& command);
    std::shared_ptr<CatalogReader> crashRecoveryReload(const ProcessCatalogMasterCommand& command);

    // Ends when the last crash recovery's re-parsing has ended; none before any.
    std::shared_future<void> parsingTask() const { return parsingTask_; }

private:
    Result publishAndLog(Result result);

    ProcessCatalogMasterSagaDependencies d_;
    std::shared_future<void> parsingTask_;
};

// The edit states of a catalog master and of its versions, for the change test.
CatalogMasterEditState catalogMasterEditState(const CatalogKit::MasterMediaDefinition& master);
CatalogVersionEdit catalogVersionEdit(const CatalogKit::VersionMediaDefinition& version);

} // namespace SourceIngestion
