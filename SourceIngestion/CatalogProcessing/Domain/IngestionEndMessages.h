/*
 * Holds one command and two result events as value types whose constructors take their strings and
 * source by value and move them in. The command gets uuid and sessionUuid from its bases, the
 * success event gets sessionUuid from a base, and the failure event declares its session itself.
 * The count and flag members have defaults, so an object built for from_json to fill starts out
 * with defined values.
 */
#pragma once

// The end of a source ingestion, queued once its masters are scheduled, and
// the two outcomes of closing it.

#include <cstdint>
#include <optional>
#include <string>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"

namespace SourceIngestion {

struct EndOfSourceIngestionCommand final
    : Shared::CommandType<EndOfSourceIngestionCommand, Shared::SchedulableCommand, Shared::HasSessionUuid> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.EndOfSourceIngestionCommand";

    EndOfSourceIngestionCommand() = default;
    // A fresh uuid unless one is given.
    EndOfSourceIngestionCommand(Persistence::Source source, std::int64_t scheduledMastersCount,
                                std::string sessionUuid, bool isSourceFastSync,
                                std::optional<std::string> uuid = std::nullopt);

    Persistence::Source source;
    std::int64_t scheduledMastersCount = 0;
    bool isSourceFastSync = false;

    // The entity this command is about is the source. The uuid is taken from the carried record on
    // each call, so the answer follows when from_json replaces source.
    std::optional<std::string> entityUuid() const override { return source.internalUuid(); }
};
void to_json(Platform::JSON& j, const EndOfSourceIngestionCommand& c);
void from_json(const Platform::JSON& j, EndOfSourceIngestionCommand& c);

struct IngestionEndedSuccessEvent final
    : Shared::EventType<IngestionEndedSuccessEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.IngestionEndedSuccessEvent";
    IngestionEndedSuccessEvent() = default;
    // Session before count here, while the command's constructor takes the count before the
    // session.
    IngestionEndedSuccessEvent(Persistence::Source source, std::string sessionUuid, std::int64_t scheduledMastersCount,
                               bool isSourceFastSync)
        : source(std::move(source)), scheduledMastersCount(scheduledMastersCount), isSourceFastSync(isSourceFastSync) {
        this->sessionUuid = std::move(sessionUuid);
    }
    Persistence::Source source;
    std::int64_t scheduledMastersCount = 0;
    bool isSourceFastSync = false;
};
void to_json(Platform::JSON& j, const IngestionEndedSuccessEvent& e);
void from_json(const Platform::JSON& j, IngestionEndedSuccessEvent& e);

// Neither a session event nor a failure event.
struct IngestionEndedFailledEvent final : Shared::EventType<IngestionEndedFailledEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.IngestionEndedFailledEvent";
    IngestionEndedFailledEvent() = default;
    IngestionEndedFailledEvent(std::string sourceUuid, std::string sessionUuid, std::string error,
                               bool isSourceFastSync)
        : sourceUuid(std::move(sourceUuid)), sessionUuid(std::move(sessionUuid)), error(std::move(error)),
          isSourceFastSync(isSourceFastSync) {}
    // Just the uuid, so a failure can be reported without a full source record at hand.
    std::string sourceUuid;
    // Declared here because no session base supplies it; code that finds the session through
    // Shared::SessionEvent will not find this one.
    std::string sessionUuid;
    std::string error;
    bool isSourceFastSync = false;
};
void to_json(Platform::JSON& j, const IngestionEndedFailledEvent& e);
void from_json(const Platform::JSON& j, IngestionEndedFailledEvent& e);

} // namespace SourceIngestion
