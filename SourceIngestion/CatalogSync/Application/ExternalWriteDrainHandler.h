#pragma once

// Runs the one drain message of a run: lets the announcer announce the
// writes it still holds, then opens the drain gate so the incremental checks
// chained behind the message may start. Never fails; a publication error is
// dropped.

#include <memory>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"

namespace SourceIngestion {

class ExternalWriteAnnouncer;
class ExternalWriteDrainGate;

class DrainExternalWritesCommandHandler final
    : public Shared::SchedulableSaga<DrainExternalWritesCommand, ExternalWritesDrainedEvent,
                                     ExternalWritesDrainFailedEvent> {
public:
    DrainExternalWritesCommandHandler(std::shared_ptr<ExternalWriteAnnouncer> announcer,
                                      std::shared_ptr<ExternalWriteDrainGate> gate);
    Result execute(const DrainExternalWritesCommand& command) override;

private:
    std::shared_ptr<ExternalWriteAnnouncer> announcer;
    std::shared_ptr<ExternalWriteDrainGate> gate;
};

} // namespace SourceIngestion
