#pragma once

// Writes one master of a catalog with all its versions in one transaction,
// caches what was written for the rest of the ingestion, stores the
// companion analyses the versions carry and announces the outcome.
//
// One outcome per master: once the success has been published, a failure to
// announce changed render signatures is logged and the success stands.

#include <memory>

#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"

namespace SourceIngestion {

class CatalogReaderCache;
class MasterBuilding;
class MasterStore;
class SourceProcessingCache;
class ZelmoAnalysisIngestion;

class CreateMasterCommandHandler final
    : public Shared::CommandHandler<CreateMasterCommand, MasterCreationSucceededEvent, MasterCreationFailedEvent> {
public:
    struct Services {
        std::shared_ptr<CatalogReaderCache> catalogReaderCache;
        std::shared_ptr<MasterStore> masterRepository;
        std::shared_ptr<MasterBuilding> masterService;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
        std::shared_ptr<ZelmoAnalysisIngestion> zelmoAnalysisIngestion;
    };

    explicit CreateMasterCommandHandler(Services services) : services_(std::move(services)) {}

    // Never throws.
    Result execute(const CreateMasterCommand& command) override;

private:
    Services services_;
};

} // namespace SourceIngestion
