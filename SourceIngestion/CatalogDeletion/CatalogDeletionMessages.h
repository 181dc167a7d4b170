/*
 * Holds the data that travels through a catalog deletion. ApplyVersionsDeletionCommand lists
 * version uuids; SourceDeletionAggregate holds them per source, with external ids beside the
 * uuids; PropagateCatalogDeletionCommand takes one catalog's external ids. Each command has a
 * success and a failure event. The queued command and its events set the same session uuid in
 * every constructor, while the per-catalog messages set none but name their catalog and source, so
 * an outcome can be matched to its request.
 */
#pragma once

// The messages of carrying an emptied trash into the source catalogs: the
// queued command and its outcomes, the per-catalog command and its outcomes,
// and what one source holds of the versions to delete. Stored as JSON; every
// key is required and keeps its historical spelling.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"

namespace SourceIngestion {

// Every deletion runs in this one session.
inline constexpr const char* catalogDeletionSessionUuid = "PROPAGATING_DELETION_GLOBAL";

// The one command here that can be scheduled, and so the one whose type name and payload may sit
// in a stored queue.
struct ApplyVersionsDeletionCommand final
    : Shared::CommandType<ApplyVersionsDeletionCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    // Stored text may name the type by this string, so it must stay the same even if the struct is
    // renamed.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.ApplyVersionsDeletionCommand";
    // Lets from_json start from an empty command; no fresh uuid is drawn here.
    ApplyVersionsDeletionCommand() { sessionUuid = catalogDeletionSessionUuid; }
    // A fresh uuid unless one is given.
    explicit ApplyVersionsDeletionCommand(std::vector<std::string> versionsUuiIds,
                                          std::optional<std::string> uuid = std::nullopt);
    // The member and the JSON key share this spelling; changing the key would make stored commands
    // unreadable.
    std::vector<std::string> versionsUuiIds;
    // The command covers a list of versions, so it names no single entity.
    std::optional<std::string> entityUuid() const override { return std::nullopt; }
};
// Free functions in the types' namespace, where the JSON library finds them by argument type.
void to_json(Platform::JSON& j, const ApplyVersionsDeletionCommand& c);
void from_json(const Platform::JSON& j, ApplyVersionsDeletionCommand& c);

// A success may still report failures: two sources can be in the map while a third is listed in
// failedSourcesNames.
struct CatalogVersionsDeletedSuccessEvent final
    : Shared::EventType<CatalogVersionsDeletedSuccessEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogVersionsDeletedSuccessEvent";
    CatalogVersionsDeletedSuccessEvent() { sessionUuid = catalogDeletionSessionUuid; }
    CatalogVersionsDeletedSuccessEvent(std::map<std::string, std::vector<std::string>> mastersUuidsBysourceUuid,
                                       std::int64_t failedVersionsCount, std::vector<std::string> failedSourcesNames)
        : mastersUuidsBysourceUuid(std::move(mastersUuidsBysourceUuid)), failedVersionsCount(failedVersionsCount),
          failedSourcesNames(std::move(failedSourcesNames)) {
        sessionUuid = catalogDeletionSessionUuid;
    }
    // Sources where the deletion reached the catalog, to their masters concerned.
    std::map<std::string, std::vector<std::string>> mastersUuidsBysourceUuid;
    // Counts versions, while the list below names sources, so the two numbers need not agree.
    std::int64_t failedVersionsCount = 0;
    // In the order the sources finished, each once.
    std::vector<std::string> failedSourcesNames;
};
void to_json(Platform::JSON& j, const CatalogVersionsDeletedSuccessEvent& e);
void from_json(const Platform::JSON& j, CatalogVersionsDeletedSuccessEvent& e);

struct CatalogVersionsDeletedFailedEvent final
    : Shared::EventType<CatalogVersionsDeletedFailedEvent, Shared::Event, Shared::SessionEvent, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogVersionsDeletedFailedEvent";
    CatalogVersionsDeletedFailedEvent() { sessionUuid = catalogDeletionSessionUuid; }
    explicit CatalogVersionsDeletedFailedEvent(std::string error) {
        // error comes from a base, so it cannot be set in the initializer list, and the parameter
        // hides it, so this-> is needed.
        this->error = std::move(error);
        sessionUuid = catalogDeletionSessionUuid;
    }
};
void to_json(Platform::JSON& j, const CatalogVersionsDeletedFailedEvent& e);
void from_json(const Platform::JSON& j, CatalogVersionsDeletedFailedEvent& e);

// Run directly by the saga, never queued.
struct PropagateCatalogDeletionCommand final : Shared::CommandType<PropagateCatalogDeletionCommand, Shared::Command> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.PropagateCatalogDeletionCommand";
    PropagateCatalogDeletionCommand() = default;
    PropagateCatalogDeletionCommand(std::string catalogUrl, std::string sourceUuid,
                                    std::vector<std::string> mastersExternalIds,
                                    std::vector<std::string> versionsExternalIds, bool deleteMasterFile)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          mastersExternalIds(std::move(mastersExternalIds)), versionsExternalIds(std::move(versionsExternalIds)),
          deleteMasterFile(deleteMasterFile) {}
    std::string catalogUrl;
    std::string sourceUuid;
    // External ids, not the uuids used by the queued command and its success event.
    std::vector<std::string> mastersExternalIds;
    std::vector<std::string> versionsExternalIds;
    // False by default, so a default-built command does not ask for the file's deletion.
    bool deleteMasterFile = false;
};
void to_json(Platform::JSON& j, const PropagateCatalogDeletionCommand& c);
void from_json(const Platform::JSON& j, PropagateCatalogDeletionCommand& c);

// Both counts are kept, so a catalog that took only part of the deletion can report, say, 3
// deleted and 1 failed in this success.
struct CatalogDeletionPropagatedSuccessEvent final : Shared::EventType<CatalogDeletionPropagatedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogDeletionPropagatedSuccessEvent";
    CatalogDeletionPropagatedSuccessEvent() = default;
    CatalogDeletionPropagatedSuccessEvent(std::string catalogUrl, std::string sourceUuid,
                                          std::int64_t numberOfDeletedVersion, std::int64_t numberOfFailure)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
          numberOfDeletedVersion(numberOfDeletedVersion), numberOfFailure(numberOfFailure) {}
    std::string catalogUrl;
    std::string sourceUuid;
    std::int64_t numberOfDeletedVersion = 0;
    std::int64_t numberOfFailure = 0;
};
void to_json(Platform::JSON& j, const CatalogDeletionPropagatedSuccessEvent& e);
void from_json(const Platform::JSON& j, CatalogDeletionPropagatedSuccessEvent& e);

// Derives from FailureEvent, so code holding only an Event can tell it from the success by a cast.
struct CatalogDeletionPropagatedFailedEvent final
    : Shared::EventType<CatalogDeletionPropagatedFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogDeletionPropagatedFailedEvent";
    CatalogDeletionPropagatedFailedEvent() = default;
    CatalogDeletionPropagatedFailedEvent(std::string catalogUrl, std::string sourceUuid, std::string error)
        : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)) {
        this->error = std::move(error);
    }
    std::string catalogUrl;
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CatalogDeletionPropagatedFailedEvent& e);
void from_json(const Platform::JSON& j, CatalogDeletionPropagatedFailedEvent& e);

// One source with the versions to delete there; identified by its source.
struct SourceDeletionAggregate {
    // The JSON library's get builds a default object before from_json fills it.
    SourceDeletionAggregate() = default;
    // Takes the masters' uuids before their external ids, the reverse of the field order below.
    // All four lists have the same type, so swapped arguments still compile.
    SourceDeletionAggregate(Persistence::Source source, std::vector<std::string> versionsUuids,
                            std::vector<std::string> versionsExternalIds, std::vector<std::string> mastersUuids,
                            std::vector<std::string> mastersExternalIds)
        : source(std::move(source)), versionsUuids(std::move(versionsUuids)),
          versionsExternalIds(std::move(versionsExternalIds)), mastersExternalIds(std::move(mastersExternalIds)),
          mastersUuids(std::move(mastersUuids)) {}
    Persistence::Source source;
    std::vector<std::string> versionsUuids;
    std::vector<std::string> versionsExternalIds;
    std::vector<std::string> mastersExternalIds;
    std::vector<std::string> mastersUuids;

    // Two aggregates of one source share this id yet are unequal when their lists differ.
    std::string id() const { return source.internalUuid(); }
    // Over every field.
    friend bool operator==(const SourceDeletionAggregate& a, const SourceDeletionAggregate& b);
};
void to_json(Platform::JSON& j, const SourceDeletionAggregate& a);
void from_json(const Platform::JSON& j, SourceDeletionAggregate& a);

} // namespace SourceIngestion
