/*
 * Declares plain value types for the steps of scheduling a catalog, each default-constructible so
 * that from_json can fill it in place. The base list decides what an event carries beyond its own
 * fields: Shared::SessionEvent brings sessionUuid, Shared::UniqueIdentifiable brings uuid and
 * Shared::FailureEvent brings error, and the constructors set these in their bodies. Where such a
 * base is left out, the field is either absent or declared by the struct itself. The JSON
 * conversions are free functions next to each type, so a field added here also needs both of them
 * extended.
 */
#pragma once

// How the masters of a catalog get listed and scheduled, and how one
// ingestion run of a catalog ends.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"

namespace SourceIngestion {

// Carries no session: the struct names no session base and has no sessionUuid field, so it can be
// tied to a catalog by sourceUuid and catalogUrl but not to one run.
struct SomeCatalogMastersReadEvent final : Shared::EventType<SomeCatalogMastersReadEvent> {
    // A separate literal that to_json does not write; renaming the struct leaves it as it is, and
    // changing it leaves the JSON body as it is.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SomeCatalogMastersReadEvent";
    SomeCatalogMastersReadEvent() = default;
    SomeCatalogMastersReadEvent(std::string sourceUuid, std::string catalogUrl, std::string masterExternalId,
                                std::optional<std::string> masterPath)
        : sourceUuid(std::move(sourceUuid)), catalogUrl(std::move(catalogUrl)),
          masterExternalId(std::move(masterExternalId)), masterPath(std::move(masterPath)) {}
    std::string sourceUuid;
    std::string catalogUrl;
    std::string masterExternalId;
    // Empty when the master has no path to report; the reader accepts that through its optional
    // helper.
    std::optional<std::string> masterPath;
};
void to_json(Platform::JSON& j, const SomeCatalogMastersReadEvent& e);
void from_json(const Platform::JSON& j, SomeCatalogMastersReadEvent& e);

struct AllCatalogMastersReadEvent final
    : Shared::EventType<AllCatalogMastersReadEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.AllCatalogMastersReadEvent";
    AllCatalogMastersReadEvent() = default;
    AllCatalogMastersReadEvent(std::string sourceUuid, std::string catalogUrl, std::int64_t readMastersCount,
                               std::string sessionUuid)
        : sourceUuid(std::move(sourceUuid)), catalogUrl(std::move(catalogUrl)), readMastersCount(readMastersCount) {
        // Assigned in the body because sessionUuid belongs to a base class, and a member
        // initializer list can name just the struct's own members and its bases.
        this->sessionUuid = std::move(sessionUuid);
    }
    std::string sourceUuid;
    std::string catalogUrl;
    // Zero by default, so a default-built event does not hold an indeterminate count before
    // from_json fills it.
    std::int64_t readMastersCount = 0;
};
void to_json(Platform::JSON& j, const AllCatalogMastersReadEvent& e);
void from_json(const Platform::JSON& j, AllCatalogMastersReadEvent& e);

struct CatalogListOfMasterScheduledSucceededEvent final
    : Shared::EventType<CatalogListOfMasterScheduledSucceededEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogListOfMasterScheduledSucceededEvent";
    CatalogListOfMasterScheduledSucceededEvent() = default;
    CatalogListOfMasterScheduledSucceededEvent(Persistence::Source source, std::set<std::string> scheduledMastersUuids,
                                               std::string sessionUuid)
        : source(std::move(source)), scheduledMastersUuids(std::move(scheduledMastersUuids)) {
        this->sessionUuid = std::move(sessionUuid);
    }
    // The whole source record travels with the event, not just its uuid as in
    // AllCatalogMastersReadEvent.
    Persistence::Source source;
    // The catalog ids of the queued master commands.
    std::set<std::string> scheduledMastersUuids;
};
void to_json(Platform::JSON& j, const CatalogListOfMasterScheduledSucceededEvent& e);
void from_json(const Platform::JSON& j, CatalogListOfMasterScheduledSucceededEvent& e);

struct CatalogListOfMasterScheduledFailedEvent final : Shared::EventType<CatalogListOfMasterScheduledFailedEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CatalogListOfMasterScheduledFailedEvent";
    CatalogListOfMasterScheduledFailedEvent() = default;
    CatalogListOfMasterScheduledFailedEvent(Persistence::Source source, std::string error)
        : source(std::move(source)), error(std::move(error)) {}
    Persistence::Source source;
    // A field of its own, since this event does not derive from Shared::FailureEvent; code that
    // handles failures through that base will not see it.
    std::string error;
};
void to_json(Platform::JSON& j, const CatalogListOfMasterScheduledFailedEvent& e);
void from_json(const Platform::JSON& j, CatalogListOfMasterScheduledFailedEvent& e);

struct CatalogSchedulingSucceededEvent final
    : Shared::EventType<CatalogSchedulingSucceededEvent, Shared::Event, Shared::SessionEvent,
                        Shared::UniqueIdentifiable> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogSchedulingSucceededEvent";
    CatalogSchedulingSucceededEvent() = default;
    // A fresh uuid unless one is given.
    CatalogSchedulingSucceededEvent(Persistence::Source source, std::int64_t scheduledMastersCount,
                                    std::string sessionUuid, std::optional<std::string> uuid = std::nullopt);
    Persistence::Source source;
    std::int64_t scheduledMastersCount = 0;
};
void to_json(Platform::JSON& j, const CatalogSchedulingSucceededEvent& e);
void from_json(const Platform::JSON& j, CatalogSchedulingSucceededEvent& e);

// Session, uuid and error text come from the bases, which leaves the source as the one data field
// declared here.
struct CatalogProcessingFailedEvent final
    : Shared::EventType<CatalogProcessingFailedEvent, Shared::Event, Shared::SessionEvent, Shared::UniqueIdentifiable,
                        Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CatalogProcessingFailedEvent";
    CatalogProcessingFailedEvent() = default;
    // Always a fresh uuid.
    CatalogProcessingFailedEvent(std::string sessionUuid, Persistence::Source source, std::string error);
    Persistence::Source source;
};
void to_json(Platform::JSON& j, const CatalogProcessingFailedEvent& e);
void from_json(const Platform::JSON& j, CatalogProcessingFailedEvent& e);

// One master whose processing failed, as lists carry it.
struct MasterError {
    std::string catalogMasterId;
    std::optional<std::string> masterUuid;
    std::string error;
    // Compares the members in turn, so the same master with another error text, or once with and
    // once without masterUuid, counts as a different entry.
    friend bool operator==(const MasterError&, const MasterError&) = default;
};
void to_json(Platform::JSON& j, const MasterError& e);
void from_json(const Platform::JSON& j, MasterError& e);

} // namespace SourceIngestion
