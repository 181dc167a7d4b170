/*
 * Drains the announcer first and opens the gate second, so a drain that is still running does not
 * look finished to the checks. Either dependency may be null and its step is then skipped.
 */
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainHandler.h"

#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"

namespace SourceIngestion {

DrainExternalWritesCommandHandler::DrainExternalWritesCommandHandler(std::shared_ptr<ExternalWriteAnnouncer> announcer,
                                                                     std::shared_ptr<ExternalWriteDrainGate> gate)
    : announcer(std::move(announcer)), gate(std::move(gate)) {}

DrainExternalWritesCommandHandler::Result
DrainExternalWritesCommandHandler::execute(const DrainExternalWritesCommand& command) {
    if (announcer)
        announcer->drainPendingWrites();
    if (gate)
        gate->markDrained();
    auto result = Result::success(ExternalWritesDrainedEvent(command.uuid));
    // The result is built beforehand, so the caller still receives it when publishing throws.
    try {
        publish(result);
    } catch (...) {
    }
    return result;
}

} // namespace SourceIngestion
