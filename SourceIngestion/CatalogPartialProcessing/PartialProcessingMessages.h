#pragma once

// The messages of one re-processing pass of an ingested source: the command
// that starts it, the command that closes it after its masters, and their
// outcomes. One pass is identified by its ingestionUuid, the session of every
// message and event of it. Commands are stored as JSON in the queue under
// their qualified names, so names and keys are a persisted format.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/CatalogPartialProcessing/ProcessingMode.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogSchedulingEvents.h"

namespace SourceIngestion {

struct ProcessExistingSourceCommand final
    : Shared::CommandType<ProcessExistingSourceCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ProcessExistingSourceCommand";

    ProcessExistingSourceCommand() = default;
    // A fresh ingestionUuid.
    ProcessExistingSourceCommand(std::string uuid, Persistence::Source source, ProcessingMode processingMode,
                                 bool isSynchronizedIngestion);

    // The pass's identifier; the queue stores it as the message's session.
    const std::string& ingestionUuid() const { return sessionUuid; }
    void setIngestionUuid(std::string value) { sessionUuid = std::move(value); }

    Persistence::Source source;
    ProcessingMode processingMode;
    bool isSynchronizedIngestion = false;

    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
void to_json(Platform::JSON& j, const ProcessExistingSourceCommand& c);
void from_json(const Platform::JSON& j, ProcessExistingSourceCommand& c);

struct EndOfImageExistingSourceMediaProcessedCommand final
    : Shared::CommandType<EndOfImageExistingSourceMediaProcessedCommand, Shared::SchedulableCommand,
                          Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.EndOfImageExistingSourceMediaProcessedCommand";

    EndOfImageExistingSourceMediaProcessedCommand() = default;
    // A fresh uuid unless one is given.
    EndOfImageExistingSourceMediaProcessedCommand(Persistence::Source source, ProcessingMode processingMode,
                                                  bool isSynchronizedIngestion, std::string ingestionUuid,
                                                  std::optional<std::vector<std::string>> mastersUuidsToIngest,
                                                  std::vector<std::string> scheduledMasterUuid,
                                                  std::vector<std::int64_t> folderIdsToDelete, std::string sessionUuid,
                                                  std::optional<std::string> uuid = std::nullopt);

    Persistence::Source source;
    ProcessingMode processingMode;
    bool isSynchronizedIngestion = false;
    std::string ingestionUuid;
    // Absent: the pass covers the whole source.
    std::optional<std::vector<std::string>> mastersUuidsToIngest;
    // The catalog ids of the masters the pass queued.
    std::vector<std::string> scheduledMasterUuid;
    std::vector<std::int64_t> folderIdsToDelete;
    // Masters of the catalog the pass did not queue, so their records must
    // stay: those the reader could not read (counted, their ids are unknown)
    // and those left out by the small-image filter. Written only when set.
    std::optional<std::int64_t> unreadMastersCount;
    std::optional<std::vector<std::string>> filteredCatalogMasterIds;

    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
void to_json(Platform::JSON& j, const EndOfImageExistingSourceMediaProcessedCommand& c);
void from_json(const Platform::JSON& j, EndOfImageExistingSourceMediaProcessedCommand& c);

struct ExistingSourceScheduledSuccess final
    : Shared::EventType<ExistingSourceScheduledSuccess, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExistingSourceScheduledSuccess";
    ExistingSourceScheduledSuccess() = default;
    ExistingSourceScheduledSuccess(Persistence::Source source, ProcessingMode processingMode,
                                   std::set<std::string> scheduledMasterUuid, bool synchronizedIngestion,
                                   std::string sessionUuid)
        : source(std::move(source)), processingMode(std::move(processingMode)),
          scheduledMasterUuid(std::move(scheduledMasterUuid)), synchronizedIngestion(synchronizedIngestion) {
        this->sessionUuid = std::move(sessionUuid);
    }
    Persistence::Source source;
    ProcessingMode processingMode;
    std::set<std::string> scheduledMasterUuid;
    bool synchronizedIngestion = false;
};
void to_json(Platform::JSON& j, const ExistingSourceScheduledSuccess& e);
void from_json(const Platform::JSON& j, ExistingSourceScheduledSuccess& e);

// A plain event carrying its failure text; not a failure event.
struct ExistingSourceScheduledFailed final
    : Shared::EventType<ExistingSourceScheduledFailed, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExistingSourceScheduledFailed";
    ExistingSourceScheduledFailed() = default;
    ExistingSourceScheduledFailed(Persistence::Source source, std::string error, std::string sessionUuid)
        : source(std::move(source)), error(std::move(error)) {
        this->sessionUuid = std::move(sessionUuid);
    }
    Persistence::Source source;
    std::string error;
};
void to_json(Platform::JSON& j, const ExistingSourceScheduledFailed& e);
void from_json(const Platform::JSON& j, ExistingSourceScheduledFailed& e);

struct ExistingSourceProcessedSuccess final
    : Shared::EventType<ExistingSourceProcessedSuccess, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExistingSourceProcessedSuccess";
    Persistence::Source source;
    ProcessingMode processingMode;
    std::vector<std::string> processedMastersUuids;
    std::vector<std::string> modifiedMastersUuids;
    std::vector<std::string> modifiedVersionUuids;
    std::vector<std::string> modifiedThumbnailsVersionUuids;
    std::vector<MasterError> mastersErrors;
    bool synchronizedIngestion = false;
};
void to_json(Platform::JSON& j, const ExistingSourceProcessedSuccess& e);
void from_json(const Platform::JSON& j, ExistingSourceProcessedSuccess& e);

// Carries its session as a field but is no session event.
struct ExistingSourceProcessedError final : Shared::EventType<ExistingSourceProcessedError> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExistingSourceProcessedError";
    ExistingSourceProcessedError() = default;
    ExistingSourceProcessedError(Persistence::Source source, std::string error, std::string sessionUuid)
        : source(std::move(source)), error(std::move(error)), sessionUuid(std::move(sessionUuid)) {}
    Persistence::Source source;
    std::string error;
    std::string sessionUuid;
};
void to_json(Platform::JSON& j, const ExistingSourceProcessedError& e);
void from_json(const Platform::JSON& j, ExistingSourceProcessedError& e);

// Defined for the vocabulary; nothing sends or handles them.
struct InitCatalogExistingSourceCommand final
    : Shared::CommandType<InitCatalogExistingSourceCommand, Shared::Command> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.InitCatalogExistingSourceCommand";
    InitCatalogExistingSourceCommand() = default;
    InitCatalogExistingSourceCommand(Persistence::Source source, ProcessingMode processingMode)
        : source(std::move(source)), processingMode(std::move(processingMode)) {}
    Persistence::Source source;
    ProcessingMode processingMode;
};
void to_json(Platform::JSON& j, const InitCatalogExistingSourceCommand& c);
void from_json(const Platform::JSON& j, InitCatalogExistingSourceCommand& c);

struct ExistingSourceInitSuccessEvent final : Shared::EventType<ExistingSourceInitSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExistingSourceInitSuccessEvent";
    ExistingSourceInitSuccessEvent() = default;
    explicit ExistingSourceInitSuccessEvent(Persistence::Source source) : source(std::move(source)) {}
    Persistence::Source source;
};
void to_json(Platform::JSON& j, const ExistingSourceInitSuccessEvent& e);
void from_json(const Platform::JSON& j, ExistingSourceInitSuccessEvent& e);

struct ExistingSourceInitFailedEvent final : Shared::EventType<ExistingSourceInitFailedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ExistingSourceInitFailedEvent";
    ExistingSourceInitFailedEvent() = default;
    ExistingSourceInitFailedEvent(Persistence::Source source, std::string error)
        : source(std::move(source)), error(std::move(error)) {}
    Persistence::Source source;
    std::string error;
};
void to_json(Platform::JSON& j, const ExistingSourceInitFailedEvent& e);
void from_json(const Platform::JSON& j, ExistingSourceInitFailedEvent& e);

} // namespace SourceIngestion
