/*
 * Declares the schedulable command asking for one source's video proxies and the success and
 * failure events that answer it. The command adds to its inherited uuid and session a source uuid
 * and an optional filter. The events refer back by sourceUuid alone, so they carry neither the
 * command's uuid nor its session.
 */
#pragma once

// The request for the proxy movies of one source's videos, and its outcome.
// Stored as JSON in the message queue.

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"

namespace SourceIngestion {

// Being schedulable, the command has to survive conversion to JSON and back, so a field added here
// must also be added to both converters or it is lost on the way.
struct CreateSourceVideoProxiesCommand final
    : Shared::CommandType<CreateSourceVideoProxiesCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateSourceVideoProxiesCommand";

    // Meant for decoding: unlike the constructor below, it does not call freshUuid, and from_json
    // fills in both identifiers.
    CreateSourceVideoProxiesCommand() = default;
    // A fresh uuid and session.
    explicit CreateSourceVideoProxiesCommand(std::string sourceUuid,
                                             std::optional<std::vector<std::string>> filteredToRepresentationUuids =
                                                 std::nullopt);

    std::string sourceUuid;
    // When present, only the videos whose first representation is listed.
    std::optional<std::vector<std::string>> filteredToRepresentationUuids;

    // Ties the command to its source, so that two commands for the same source report the same
    // entity even though their own uuids differ.
    std::optional<std::string> entityUuid() const override { return sourceUuid; }
};
void to_json(Platform::JSON& j, const CreateSourceVideoProxiesCommand& c);
void from_json(const Platform::JSON& j, CreateSourceVideoProxiesCommand& c);

// Names just the source. It does not say how many videos were handled or whether a filter was in
// force.
struct CreateSourceVideoProxiesSucceededEvent final
    : Shared::EventType<CreateSourceVideoProxiesSucceededEvent, Shared::Event> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.CreateSourceVideoProxiesSucceededEvent";
    CreateSourceVideoProxiesSucceededEvent() = default;
    explicit CreateSourceVideoProxiesSucceededEvent(std::string sourceUuid) : sourceUuid(std::move(sourceUuid)) {}
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const CreateSourceVideoProxiesSucceededEvent& e);
void from_json(const Platform::JSON& j, CreateSourceVideoProxiesSucceededEvent& e);

// Adds an error text to the source's uuid. Here error is the event's own member, so the
// constructor can set it in the initializer list.
struct CreateSourceVideoProxiesFailedEvent final
    : Shared::EventType<CreateSourceVideoProxiesFailedEvent, Shared::Event> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.CreateSourceVideoProxiesFailedEvent";
    CreateSourceVideoProxiesFailedEvent() = default;
    CreateSourceVideoProxiesFailedEvent(std::string sourceUuid, std::string error)
        : sourceUuid(std::move(sourceUuid)), error(std::move(error)) {}
    std::string sourceUuid;
    std::string error;
};
void to_json(Platform::JSON& j, const CreateSourceVideoProxiesFailedEvent& e);
void from_json(const Platform::JSON& j, CreateSourceVideoProxiesFailedEvent& e);

} // namespace SourceIngestion
