#pragma once

// The first ingestion of a folder as the spine runs it, for the road tests
// that drive its steps themselves.

#include <optional>
#include <string>
#include <vector>

#include "MessageQueue/Records/Message.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestionTests {

struct ScheduledFirstIngestion {
    Persistence::Source source;
    std::vector<std::string> masterIds;
    // The end of the ingestion, queued after the batch; none when a step failed.
    std::optional<MessageQueue::Message> end;
    std::string failure;
};

// Creates the source and its structures at once, lists its masters through
// its reader and keeps the folder's identities, then queues one master
// command per master, the end of their batch and the end of the ingestion.
inline ScheduledFirstIngestion scheduleFirstIngestion(Platform::Container& container,
                                                      Shared::CommandHandlerFactory& factory,
                                                      Shared::CommandScheduler& scheduler,
                                                      const Persistence::Source& made, const std::string& session) {
    using namespace SourceIngestion;
    ScheduledFirstIngestion out{made, {}, std::nullopt, {}};
    auto created = factory.makeHandler<CreateSourceCommandHandler>()->execute(
        CreateSourceCommand(made, LoadOptions::FullWithProgressiveMasters(), session));
    if (!created.isSuccess()) {
        out.failure = "source: " + created.event().actionDescription();
        return out;
    }
    auto source = created.successEvent()->source;
    out.source = source;
    auto structures = factory.makeHandler<CreateSourceStructuresCommandHandler>()->execute(
        CreateSourceStructuresCommand(source.internalUuid(), RecordsUpdateModes<std::string>::all()));
    if (!structures.isSuccess()) {
        out.failure = "structures: " + structures.event().actionDescription();
        return out;
    }
    auto reader = container.resolve<CatalogReaderCache>()->catalogReader(source.url);
    if (!reader) {
        out.failure = "no reader";
        return out;
    }
    auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
    while (auto master = stream.next()) {
        reader->storeMaster(*master);
        out.masterIds.push_back((*master)->uuid());
    }
    // The folder's identities are kept for the next ingestion.
    container.resolve<SourceService>()->saveCatalogIntegrity(source);
    const std::string group = "GROUP-" + session;
    for (const auto& id : out.masterIds)
        scheduler.schedule(ProcessCatalogMasterCommand(Platform::UUID().uuidString(), source.url,
                                                       source.internalUuid(), id, session, true, std::nullopt),
                           session, std::nullopt, group);
    auto batch = scheduler.scheduleAfterGroup(
        EndOfBatchCatalogMasterCommand(source.internalUuid(), source.url, group, session, false, session), session,
        group);
    out.end = scheduler.schedule(
        EndOfSourceIngestionCommand(source, static_cast<std::int64_t>(out.masterIds.size()), session, false),
        session, batch.uuid);
    return out;
}

} // namespace SourceIngestionTests
