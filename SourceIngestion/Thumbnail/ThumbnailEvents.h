/*
 * Declares the thumbnail stage's events as plain data structs, each passing itself to
 * Shared::EventType along with the bus roles it plays, such as session, failure or file-related
 * event. Those roles supply some of the data: sessionUuid, and in some failure events error, are
 * inherited and so do not appear in the struct. Each event has a to_json and from_json pair in
 * this same namespace, where the JSON library finds them by argument-dependent lookup. A new
 * member therefore has to be added to both functions as well as to the struct.
 */
#pragma once

// The events of the thumbnail stage. Their JSON forms are stored in the
// event log and in message outputs and decoded again by the error reports,
// so key names, types and optionality are fixed.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/Command.h"
#include "Shared/DDD/EventType.h"
#include "SourceIngestion/Thumbnail/ThumbnailComputationScope.h"

namespace SourceIngestion {

// Master uuid -> representation uuids; a JSON object of string arrays.
using RepresentationsByMaster = std::map<std::string, std::vector<std::string>>;

// One master's thumbnail computation.
struct MasterVersionsThumbnailsComputedSuccessEvent final
    : Shared::EventType<MasterVersionsThumbnailsComputedSuccessEvent, Shared::ArchivableFileEvent,
                        Shared::SessionEvent> {
    // Spelled out by hand, and its prefix is not the C++ namespace. Renaming the struct or moving
    // it leaves this string as it is; the same goes for the names below.
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.MasterVersionsThumbnailsComputedSuccessEvent";
    std::string masterUuid;
    // May be absent; absoluteFilePath() then returns nullopt, so users of that override must
    // handle an event without a path.
    std::optional<std::string> masterPath;
    std::set<std::string> versionsUuids;
    // Uuids and numeric ids are held in two separate sets, one sorted by text and the other by
    // number. Position therefore says nothing about which id belongs to which uuid.
    std::set<std::string> thumbnailTouchedVersionUuids;
    std::set<std::int64_t> thumbnailTouchedVersionIds;
    // Starts as the empty scope, raw value 0, until a creator or the decoder sets it.
    ThumbnailComputationScope computationScope;
    // Absent when none failed; an empty set is a different stored value.
    std::optional<std::set<std::string>> failedVersionsUuids;

    // These overrides let code that knows only the base interface reach the path and the master's
    // uuid.
    std::optional<std::string> absoluteFilePath() const override { return masterPath; }
    std::string entityUuid() const override { return masterUuid; }
};
void to_json(Platform::JSON& j, const MasterVersionsThumbnailsComputedSuccessEvent& e);
void from_json(const Platform::JSON& j, MasterVersionsThumbnailsComputedSuccessEvent& e);

// Carries `error` as a plain field: not a failure event of the bus.
struct MasterVersionsThumbnailsComputedFailureEvent final
    : Shared::EventType<MasterVersionsThumbnailsComputedFailureEvent, Shared::Event, Shared::SessionEvent,
                        Shared::IsMasterFileRelated> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.MasterVersionsThumbnailsComputedFailureEvent";
    std::string masterUuid;
    std::set<std::string> versionsUuids;
    // The same integer form as in the success event, so unknown bits are kept here too.
    ThumbnailComputationScope computationScope;
    std::string error;
    std::optional<std::string> masterPath;

    // This event has the IsMasterFileRelated role, not ArchivableFileEvent, so its path is exposed
    // through masterFilePath() and not absoluteFilePath().
    std::optional<std::string> masterFilePath() const override { return masterPath; }
};
void to_json(Platform::JSON& j, const MasterVersionsThumbnailsComputedFailureEvent& e);
void from_json(const Platform::JSON& j, MasterVersionsThumbnailsComputedFailureEvent& e);

// Master previews.
struct MasterThumbnailsComputedSuccessEvent final : Shared::EventType<MasterThumbnailsComputedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterThumbnailsComputedSuccessEvent";
    // Needed because the constructor below suppresses the implicit default one, and the JSON
    // library's usual get<T>() creates an empty event before from_json fills it. The other events
    // with their own constructors repeat this line for the same reason.
    MasterThumbnailsComputedSuccessEvent() = default;
    // Member and parameter share a name: outside the parentheses masterUuid is the member, inside
    // it is the parameter. explicit stops a bare string from turning into an event.
    explicit MasterThumbnailsComputedSuccessEvent(std::string masterUuid) : masterUuid(std::move(masterUuid)) {}
    std::string masterUuid;
};
void to_json(Platform::JSON& j, const MasterThumbnailsComputedSuccessEvent& e);
void from_json(const Platform::JSON& j, MasterThumbnailsComputedSuccessEvent& e);

// Names no FailureEvent role and declares error itself, so code that looks for that role will not
// pick this event up.
struct MasterThumbnailsComputedFailureEvent final : Shared::EventType<MasterThumbnailsComputedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterThumbnailsComputedFailureEvent";
    MasterThumbnailsComputedFailureEvent() = default;
    // Master uuid first, then error. Both are strings, so the compiler cannot catch swapped
    // arguments.
    MasterThumbnailsComputedFailureEvent(std::string masterUuid, std::string error)
        : masterUuid(std::move(masterUuid)), error(std::move(error)) {}
    std::string masterUuid;
    std::string error;
};
void to_json(Platform::JSON& j, const MasterThumbnailsComputedFailureEvent& e);
void from_json(const Platform::JSON& j, MasterThumbnailsComputedFailureEvent& e);

// The statuses of a master's representations; entry i of versionsStatus
// belongs to entry i of versionsUuids.
struct VersionsThumbnailsComputedSuccessEvent final : Shared::EventType<VersionsThumbnailsComputedSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.VersionsThumbnailsComputedSuccessEvent";
    std::string sourceUuid;
    std::string masterUuid;
    // A vector and not a set, because order and duplicates must survive for the pairing with
    // versionsStatus.
    std::vector<std::string> versionsUuids;
    // Append to both lists together; adding to, sorting or filtering only one of them breaks the
    // match by position.
    std::vector<Persistence::ThumbnailComputationStatusSet> versionsStatus;
};
void to_json(Platform::JSON& j, const VersionsThumbnailsComputedSuccessEvent& e);
void from_json(const Platform::JSON& j, VersionsThumbnailsComputedSuccessEvent& e);

// Concerns a single version and carries neither its master nor its source. Like the master event
// above, it holds error as its own member without the FailureEvent role.
struct VersionThumbnailsComputedFailureEvent final : Shared::EventType<VersionThumbnailsComputedFailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.VersionThumbnailsComputedFailureEvent";
    VersionThumbnailsComputedFailureEvent() = default;
    VersionThumbnailsComputedFailureEvent(std::string versionUuid, std::string error)
        : versionUuid(std::move(versionUuid)), error(std::move(error)) {}
    std::string versionUuid;
    std::string error;
};
void to_json(Platform::JSON& j, const VersionThumbnailsComputedFailureEvent& e);
void from_json(const Platform::JSON& j, VersionThumbnailsComputedFailureEvent& e);

// One thumbnail file; `url` is the absolute file URL text.
struct VersionThumbnailWrittenSuccessEvent final : Shared::EventType<VersionThumbnailWrittenSuccessEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VersionThumbnailWrittenSuccessEvent";
    std::string versionUuid;
    // The initial size and format only give a default-constructed event defined values. They are
    // not fallbacks for absent keys, since from_json reads both as required.
    Core::ThumbnailsSize size = Core::ThumbnailsSize::tiny;
    Core::ThumbnailFormat format = Core::ThumbnailFormat::JPEG;
    std::string url;
};
void to_json(Platform::JSON& j, const VersionThumbnailWrittenSuccessEvent& e);
void from_json(const Platform::JSON& j, VersionThumbnailWrittenSuccessEvent& e);

struct VersionThumbnailWrittenFailureEvent final : Shared::EventType<VersionThumbnailWrittenFailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VersionThumbnailWrittenFailureEvent";
    std::string versionUuid;
    Core::ThumbnailsSize size = Core::ThumbnailsSize::tiny;
    Core::ThumbnailFormat format = Core::ThumbnailFormat::JPEG;
    // nullopt means the event records no location. The success event has a plain string here, so
    // code handling both must check this one first.
    std::optional<std::string> url;
    std::string error;
};
void to_json(Platform::JSON& j, const VersionThumbnailWrittenFailureEvent& e);
void from_json(const Platform::JSON& j, VersionThumbnailWrittenFailureEvent& e);

// A batch of masters.
struct SomeThumbnailsComputedSucceededEvent final : Shared::EventType<SomeThumbnailsComputedSucceededEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SomeThumbnailsComputedSucceededEvent";
    // One entry per master, iterated in uuid order and not in the order of insertion. The
    // representation lists keep their own order.
    RepresentationsByMaster representationsUuidsByMasterUuid;
};
void to_json(Platform::JSON& j, const SomeThumbnailsComputedSucceededEvent& e);
void from_json(const Platform::JSON& j, SomeThumbnailsComputedSucceededEvent& e);

// Takes the FailureEvent role, so error is inherited and no member is declared here. Declaring one
// would hide the inherited error, and code reading through the base would no longer see the text.
struct SomeThumbnailsComputedFailedEvent final
    : Shared::EventType<SomeThumbnailsComputedFailedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.SomeThumbnailsComputedFailedEvent";
    SomeThumbnailsComputedFailedEvent() = default;
    // A base's member cannot be set in this struct's initializer list, so the assignment is in the
    // body; this-> is needed because the parameter has the same name.
    explicit SomeThumbnailsComputedFailedEvent(std::string error) { this->error = std::move(error); }
};
void to_json(Platform::JSON& j, const SomeThumbnailsComputedFailedEvent& e);
void from_json(const Platform::JSON& j, SomeThumbnailsComputedFailedEvent& e);

// Missing thumbnails of a source.
struct MissingSourceThumbnailsDetectedEvent final : Shared::EventType<MissingSourceThumbnailsDetectedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MissingSourceThumbnailsDetectedEvent";
    std::string sourceUuid;
    // Has the same type as the map in MissingSourceThumbnailsComputedEvent, so it can be copied
    // across without conversion.
    RepresentationsByMaster representationsUuidsByMasterUuid;
};
void to_json(Platform::JSON& j, const MissingSourceThumbnailsDetectedEvent& e);
void from_json(const Platform::JSON& j, MissingSourceThumbnailsDetectedEvent& e);

// The failure counterpart of the detection event. It names the source but no masters.
struct MissingSourceThumbnailsNotDetectedEvent final
    : Shared::EventType<MissingSourceThumbnailsNotDetectedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.MissingSourceThumbnailsNotDetectedEvent";
    MissingSourceThumbnailsNotDetectedEvent() = default;
    // sourceUuid belongs to this struct and is set in the initializer list; the inherited error
    // has to wait for the body.
    MissingSourceThumbnailsNotDetectedEvent(std::string sourceUuid, std::string error)
        : sourceUuid(std::move(sourceUuid)) {
        this->error = std::move(error);
    }
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const MissingSourceThumbnailsNotDetectedEvent& e);
void from_json(const Platform::JSON& j, MissingSourceThumbnailsNotDetectedEvent& e);

// Has the same members as MissingSourceThumbnailsDetectedEvent but is a separate type with its own
// name, so the two stages stay distinct.
struct MissingSourceThumbnailsComputedEvent final : Shared::EventType<MissingSourceThumbnailsComputedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MissingSourceThumbnailsComputedEvent";
    std::string sourceUuid;
    RepresentationsByMaster representationsUuidsByMasterUuid;
};
void to_json(Platform::JSON& j, const MissingSourceThumbnailsComputedEvent& e);
void from_json(const Platform::JSON& j, MissingSourceThumbnailsComputedEvent& e);

// Also takes the FailureEvent role, so error comes from the bases as in the detection failure.
struct MissingSourceThumbnailsNotComputedEvent final
    : Shared::EventType<MissingSourceThumbnailsNotComputedEvent, Shared::Event, Shared::FailureEvent> {
    static constexpr std::string_view qualifiedTypeName =
        "QuilloSourceIngestion.MissingSourceThumbnailsNotComputedEvent";
    MissingSourceThumbnailsNotComputedEvent() = default;
    // Source first, then error, the same order as in MissingSourceThumbnailsNotDetectedEvent.
    MissingSourceThumbnailsNotComputedEvent(std::string sourceUuid, std::string error)
        : sourceUuid(std::move(sourceUuid)) {
        this->error = std::move(error);
    }
    std::string sourceUuid;
};
void to_json(Platform::JSON& j, const MissingSourceThumbnailsNotComputedEvent& e);
void from_json(const Platform::JSON& j, MissingSourceThumbnailsNotComputedEvent& e);

// Video summaries of a source.
struct VideoContentExtractedSuccededEvents final : Shared::EventType<VideoContentExtractedSuccededEvents> {
    // The spelling matches the struct's name and the text built by actionDescription(); each is a
    // separate literal, so changing one does not change the others.
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VideoContentExtractedSuccededEvents";
    std::string sourceUuid;
    std::vector<std::string> representationUuidComputed;
    // A success event can still list failures: with three representations, two may be in
    // representationUuidComputed and one here.
    std::vector<std::string> representationInError;

    // Counts only, not the lists.
    std::string actionDescription() const override;
};
void to_json(Platform::JSON& j, const VideoContentExtractedSuccededEvents& e);
void from_json(const Platform::JSON& j, VideoContentExtractedSuccededEvents& e);

// Carries no sourceUuid, so a handler has to find the source from the representations or do
// without it.
struct BatchOfVideoContentExtracted final : Shared::EventType<BatchOfVideoContentExtracted> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.BatchOfVideoContentExtracted";
    std::vector<std::string> representationUuidComputed;
};
void to_json(Platform::JSON& j, const BatchOfVideoContentExtracted& e);
void from_json(const Platform::JSON& j, BatchOfVideoContentExtracted& e);

// Unlike the two source-level failures above, this one declares error itself and has no
// FailureEvent role, though its JSON has the same keys.
struct VideoContentExtractedFailedEvents final : Shared::EventType<VideoContentExtractedFailedEvents> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.VideoContentExtractedFailedEvents";
    VideoContentExtractedFailedEvents() = default;
    VideoContentExtractedFailedEvents(std::string sourceUuid, std::string error)
        : sourceUuid(std::move(sourceUuid)), error(std::move(error)) {}
    std::string sourceUuid;
    std::string error;
};
void to_json(Platform::JSON& j, const VideoContentExtractedFailedEvents& e);
void from_json(const Platform::JSON& j, VideoContentExtractedFailedEvents& e);

// Verification of a master's thumbnails.
struct MasterThumbnailsVerifiedSuccessEvent final
    : Shared::EventType<MasterThumbnailsVerifiedSuccessEvent, Shared::Event, Shared::SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterThumbnailsVerifiedSuccessEvent";
    std::string masterUuid;
    // A set, so listing a version twice has no effect and comparing two events does not depend on
    // order.
    std::set<std::string> versionsUuids;
};
void to_json(Platform::JSON& j, const MasterThumbnailsVerifiedSuccessEvent& e);
void from_json(const Platform::JSON& j, MasterThumbnailsVerifiedSuccessEvent& e);

// Takes on the failure, session and master-file roles together. Both error and sessionUuid are
// inherited, and to_json still writes them next to the members declared here.
struct MasterThumbnailsVerifiedFailureEvent final
    : Shared::EventType<MasterThumbnailsVerifiedFailureEvent, Shared::Event, Shared::FailureEvent,
                        Shared::SessionEvent, Shared::IsMasterFileRelated> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSourceIngestion.MasterThumbnailsVerifiedFailureEvent";
    std::string masterUuid;
    std::set<std::string> versionsUuids;
    std::optional<std::string> masterPath;

    // Passes nullopt on unchanged when no path is known.
    std::optional<std::string> masterFilePath() const override { return masterPath; }
};
void to_json(Platform::JSON& j, const MasterThumbnailsVerifiedFailureEvent& e);
void from_json(const Platform::JSON& j, MasterThumbnailsVerifiedFailureEvent& e);

} // namespace SourceIngestion
