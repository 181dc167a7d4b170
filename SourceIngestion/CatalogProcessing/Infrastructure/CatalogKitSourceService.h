#pragma once

// The ingestion's source service over an opened catalog reader. Owns no
// storage: it combines the reader, the structure service, the source
// processing repository, the reader and processing caches, the message
// queue and the folder helpers. Callable from any thread.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"

namespace CatalogKit {
class CatalogHelper;
}
namespace MessageQueue {
class MessageQueue;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReaderCache;
class FileSystemFolderIngestionService;
class SourceProcessingCache;
class SourceProcessingRepository;
class StructureService;

class CatalogKitSourceServiceError : public Platform::QuilloError {
public:
    enum class Code { invalidSourceType, sourceIsBusy, emptySourceVolume };
    static CatalogKitSourceServiceError invalidSourceType(const Persistence::Source& source);
    static CatalogKitSourceServiceError sourceIsBusy(const std::string& at);
    static CatalogKitSourceServiceError emptySourceVolume();
    Code code() const { return code_; }

private:
    CatalogKitSourceServiceError(Code code, std::string text) : QuilloError(std::move(text)), code_(code) {}
    Code code_;
};

// The message names of the schedulable ingestion sagas' commands.
const std::set<std::string>& sourceIngestionSagaMessageNames();

class CatalogKitSourceService final : public SourceService {
public:
    CatalogKitSourceService(std::shared_ptr<StructureService> structureService,
                            std::shared_ptr<SourceProcessingRepository> sourceProcessingRepository,
                            std::shared_ptr<CatalogReaderCache> catalogReaderCache,
                            std::shared_ptr<SourceProcessingCache> sourceProcessingCache,
                            std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                            std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderIngestionService,
                            std::shared_ptr<Platform::Logger> logger = nullptr);

    SourceAggregate createSourceAggregate(CatalogReader& catalogReader, const Persistence::Source& source) override;
    SourceStructuresAggregate createStructuresAggregate(const Persistence::Source& source,
                                                        CatalogReader& catalogReader) override;
    // Every location is reachable on this system: no sandbox to ask.
    bool grantAccessToCatalogFolder(const Persistence::Source&) override { return true; }
    bool grantAccessToMasterVolumes(const SourceAggregate&) override { return true; }
    Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader* catalogReader, const Persistence::Source& source,
                                                         Persistence::SourceIngestionStatus status) override;
    void emitIngestionEvent(SourceAggregate& fromSourceAggregate, Persistence::SourceIngestionStatus withStatus,
                            CatalogReader* using_) override;
    void saveCatalogIntegrity(const Persistence::Source& for_) override;
    void onFinishIngestion(const Persistence::Source& source) override;
    void markFolderSourceIngested(const Persistence::Source& source) override;
    void ensureSourceIsIdle(const Persistence::Source& source, const std::optional<std::string>& excluding) override;
    void ensureSourceIsIdle(const Persistence::Source& source, const std::optional<std::string>& excluding,
                            const std::set<std::string>& consideringTaskNames) override;
    void releaseResources(const Persistence::Source& for_) override;

private:
    std::shared_ptr<StructureService> structureService_;
    std::shared_ptr<SourceProcessingRepository> repository_;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache_;
    std::shared_ptr<SourceProcessingCache> sourceProcessingCache_;
    std::shared_ptr<MessageQueue::MessageQueue> messageQueue_;
    std::shared_ptr<FileSystemFolderIngestionService> folders_;
    std::shared_ptr<Platform::Logger> logger_;
};

// The source updated from its catalog helper: name, type and, with a stable
// catalog uuid, its external id (and internal uuid for folder sources).
void updateSource(Persistence::Source& source, const CatalogKit::CatalogHelper& fromCatalogHelper);

} // namespace SourceIngestion
