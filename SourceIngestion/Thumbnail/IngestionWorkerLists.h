#pragma once

// Which of the ingestion module's handlers the worker pools run, and the
// message names by which queued or running work on a whole source is
// recognised. A list is a list of handler types: a pool registers them into
// its registry, and a handler's message name is its command type's
// module-qualified name, not the handler's own.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessEndOfExistingSourceCommandHandler.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessExistingSourceSaga.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogSaga.h"
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"
#include "SourceIngestion/CatalogSync/Saga/IncrementalChangeCheck.h"
#include "SourceIngestion/CatalogSync/Saga/ModifiedNodesSyncHandler.h"
#include "SourceIngestion/CatalogSync/Saga/SyncCatalogSaga.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/VerifyMasterThumbnailsSaga.h"

namespace SourceIngestion::Worker {

// The message name of a handler's command type.
template <typename Handler> std::string messageName() { return std::string(Handler::TCommand::qualifiedTypeName); }

template <typename... Handlers> struct HandlerList {
    static constexpr std::size_t size = sizeof...(Handlers);
    template <typename H> static constexpr bool contains = (std::is_same_v<H, Handlers> || ...);
    // Registers each handler the registry's factory can make, in list order.
    template <typename Registry> static void registerInto(Registry& registry) {
        registry.template registerHandlerTypes<Handlers...>();
    }
    static std::vector<std::string> messageNames() { return {messageName<Handlers>()...}; }
};

// The entry points of ingestion work on a whole source, for the pool "sourceManagement".
using SourceIngestionSchedulableSagas =
    HandlerList<ProcessCatalogSaga, ProcessExistingSourceSaga, SyncCatalogSaga, CheckIncrementalChangeCommandHandler,
                ApplyCatalogChangesSaga>;

// The per-master and closing commands those schedule, for the pool "cpuExecutor".
using SourceIngestionCommandConsumers =
    HandlerList<ProcessCatalogMasterSaga, VerifyMasterThumbnailsSaga, EndOfBatchCatalogMasterCommandHandler,
                EndOfSourceIngestionCommandHandler, SyncModifiedNodesCommandHandler,
                ProcessEndOfExistingSourceCommandHandler, DeleteFileSystemFoldersCommandHandler,
                RemoveFilesOfVersionsNotRecreatedCommandHandler>;

// The message names of the schedulable sagas, in their order; a new list on every call.
inline std::vector<std::string> sourceIngestionSagaMessageNames() {
    return SourceIngestionSchedulableSagas::messageNames();
}

} // namespace SourceIngestion::Worker
