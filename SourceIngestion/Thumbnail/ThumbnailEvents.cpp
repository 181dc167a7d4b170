/*
 * Translates the thumbnail stage's events to and from JSON, one to_json and from_json pair per
 * event type. Encoders build an object with fixed key names; decoders first pass the value and the
 * type's name to F::object, then fill the event member by member through the MessageFields
 * helpers. The local helpers cover what those do not: maps of representations by master, and Core
 * enums whose errors need converting. The JSON carries no event type, and several events share the
 * same keys, so a reader must know the type before decoding. Each key string must match in both
 * halves of a pair.
 */
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

namespace {

// Starting from JSON::object() makes an empty map encode as {} and not as null, which requiredMap
// would refuse. One master m1 with r1 and r2 gives {"m1": ["r1", "r2"]}.
JSON mapJSON(const RepresentationsByMaster& map) {
    JSON j = JSON::object();
    for (const auto& [master, representations] : map)
        j[master] = representations;
    return j;
}

// Reverses mapJSON: each object key becomes a master uuid and its value a list of strings. A null,
// an array or any other non-object is a typeMismatch, while {} gives an empty map. F::strings
// receives the outer key, not the master uuid.
RepresentationsByMaster requiredMap(const JSON& j, const char* key) {
    const auto& value = F::required(j, key);
    if (!value.is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      std::string("expected an object at \"") + key + "\"");
    RepresentationsByMaster out;
    for (auto it = value.begin(); it != value.end(); ++it)
        out[it.key()] = F::strings(it.value(), key);
    return out;
}

std::vector<Persistence::ThumbnailComputationStatusSet> requiredStatusList(const JSON& j, const char* key) {
    return F::requiredList<Persistence::ThumbnailComputationStatusSet>(j, key);
}

template <typename T> T requiredCase(const JSON& j, const char* key) {
    // Core's decoders throw the JSON library's type errors; report them as
    // decoding errors like every other member.
    try {
        // The lookup sits inside the try as well, so an exception from F::required passes through
        // the same handlers as one from the enum's decoder.
        return F::required(j, key).get<T>();
    } catch (const Platform::DecodingError&) {
        // Handlers are tried in order, so this one must stay first: it lets a DecodingError out
        // with its own code and message before the wider handler below can relabel it.
        throw;
    } catch (const std::exception& error) {
        // The original text is kept and prefixed with the key, so a failure on size reads "size":
        // followed by the library's message.
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      std::string("\"") + key + "\": " + error.what());
    }
}

} // namespace

void to_json(JSON& j, const MasterVersionsThumbnailsComputedSuccessEvent& e) {
    j = JSON::object();
    j["masterUuid"] = e.masterUuid;
    F::putIfPresent(j, "masterPath", e.masterPath);
    j["versionsUuids"] = F::stringArray(e.versionsUuids);
    j["thumbnailTouchedVersionUuids"] = F::stringArray(e.thumbnailTouchedVersionUuids);
    j["thumbnailTouchedVersionIds"] = F::int64Array(e.thumbnailTouchedVersionIds);
    // Goes out as a plain integer through the scope's own to_json: thumbnails united with
    // videoSummary is 1 | 2, stored as 3.
    j["computationScope"] = e.computationScope;
    j["sessionUuid"] = e.sessionUuid;
    // The test is on the optional, not on the set's size: an engaged but empty set is still
    // written, while nullopt leaves the key out.
    if (e.failedVersionsUuids)
        j["failedVersionsUuids"] = F::stringArray(*e.failedVersionsUuids);
}
// Members are assigned one at a time, so an exception part way leaves the earlier ones already
// overwritten. Drop the event when decoding throws; the same holds for the other multi-member
// decoders below.
void from_json(const JSON& j, MasterVersionsThumbnailsComputedSuccessEvent& e) {
    F::object(j, "MasterVersionsThumbnailsComputedSuccessEvent");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.masterPath = F::optionalString(j, "masterPath");
    // The target is a std::set, so uuids come out sorted and without duplicates; the array's order
    // carries no meaning.
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.thumbnailTouchedVersionUuids = F::requiredStringSet(j, "thumbnailTouchedVersionUuids");
    e.thumbnailTouchedVersionIds = F::requiredInt64Set(j, "thumbnailTouchedVersionIds");
    e.computationScope = F::requiredValue<ThumbnailComputationScope>(j, "computationScope");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.failedVersionsUuids = F::optionalStringSet(j, "failedVersionsUuids");
}

void to_json(JSON& j, const MasterVersionsThumbnailsComputedFailureEvent& e) {
    j = JSON::object();
    j["masterUuid"] = e.masterUuid;
    j["versionsUuids"] = F::stringArray(e.versionsUuids);
    // sessionUuid is not declared in the struct but inherited through its bases. Inherited members
    // have to be written and read by hand here like the event's own.
    j["sessionUuid"] = e.sessionUuid;
    j["computationScope"] = e.computationScope;
    j["error"] = e.error;
    F::putIfPresent(j, "masterPath", e.masterPath);
}
void from_json(const JSON& j, MasterVersionsThumbnailsComputedFailureEvent& e) {
    F::object(j, "MasterVersionsThumbnailsComputedFailureEvent");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.computationScope = F::requiredValue<ThumbnailComputationScope>(j, "computationScope");
    e.error = F::requiredString(j, "error");
    e.masterPath = F::optionalString(j, "masterPath");
}

void to_json(JSON& j, const MasterThumbnailsComputedSuccessEvent& e) {
    // The JSON library turns a braced list into an object when each entry is a pair led by a
    // string, so this single pair gives {"masterUuid": ...}. An entry of another shape would turn
    // the whole list into an array.
    j = JSON{{"masterUuid", e.masterUuid}};
}
void from_json(const JSON& j, MasterThumbnailsComputedSuccessEvent& e) {
    F::object(j, "MasterThumbnailsComputedSuccessEvent");
    e.masterUuid = F::requiredString(j, "masterUuid");
}

void to_json(JSON& j, const MasterThumbnailsComputedFailureEvent& e) {
    j = JSON{{"masterUuid", e.masterUuid}, {"error", e.error}};
}
void from_json(const JSON& j, MasterThumbnailsComputedFailureEvent& e) {
    F::object(j, "MasterThumbnailsComputedFailureEvent");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const VersionsThumbnailsComputedSuccessEvent& e) {
    j = JSON::object();
    j["sourceUuid"] = e.sourceUuid;
    j["masterUuid"] = e.masterUuid;
    // A vector, written in its own order with duplicates kept, unlike the uuid sets above. The
    // order matters because versionsStatus is matched to it by position.
    j["versionsUuids"] = e.versionsUuids;
    // Statuses are appended in vector order to keep that pairing. JSON::array() makes an empty
    // list encode as [] and not as null, so it stays a list when read back.
    JSON statuses = JSON::array();
    for (const auto& status : e.versionsStatus)
        statuses.push_back(JSON(status));
    j["versionsStatus"] = std::move(statuses);
}
void from_json(const JSON& j, VersionsThumbnailsComputedSuccessEvent& e) {
    F::object(j, "VersionsThumbnailsComputedSuccessEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.masterUuid = F::requiredString(j, "masterUuid");
    // Read as an ordered list, not through requiredStringSet: sorting or removing duplicates would
    // shift entries away from their statuses.
    e.versionsUuids = F::requiredStrings(j, "versionsUuids");
    e.versionsStatus = requiredStatusList(j, "versionsStatus");
}

void to_json(JSON& j, const VersionThumbnailsComputedFailureEvent& e) {
    j = JSON{{"versionUuid", e.versionUuid}, {"error", e.error}};
}
void from_json(const JSON& j, VersionThumbnailsComputedFailureEvent& e) {
    F::object(j, "VersionThumbnailsComputedFailureEvent");
    e.versionUuid = F::requiredString(j, "versionUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const VersionThumbnailWrittenSuccessEvent& e) {
    j = JSON::object();
    j["versionUuid"] = e.versionUuid;
    j["size"] = e.size;
    j["format"] = e.format;
    j["url"] = e.url;
}
void from_json(const JSON& j, VersionThumbnailWrittenSuccessEvent& e) {
    F::object(j, "VersionThumbnailWrittenSuccessEvent");
    e.versionUuid = F::requiredString(j, "versionUuid");
    // Both enums go through requiredCase because their Core decoders throw the JSON library's own
    // errors; a plain get would let those escape to callers that handle only DecodingError.
    e.size = requiredCase<Core::ThumbnailsSize>(j, "size");
    e.format = requiredCase<Core::ThumbnailFormat>(j, "format");
    e.url = F::requiredURL(j, "url");
}

void to_json(JSON& j, const VersionThumbnailWrittenFailureEvent& e) {
    j = JSON::object();
    j["versionUuid"] = e.versionUuid;
    j["size"] = e.size;
    j["format"] = e.format;
    // The url is optional in the failure event, while the success event always writes it.
    F::putIfPresent(j, "url", e.url);
    j["error"] = e.error;
}
void from_json(const JSON& j, VersionThumbnailWrittenFailureEvent& e) {
    F::object(j, "VersionThumbnailWrittenFailureEvent");
    e.versionUuid = F::requiredString(j, "versionUuid");
    e.size = requiredCase<Core::ThumbnailsSize>(j, "size");
    e.format = requiredCase<Core::ThumbnailFormat>(j, "format");
    // The first lookup tests for the member and the second reads it, so F::url only sees a value
    // that is there. The explicit std::optional is needed for the conditional to compile, since a
    // plain std::string and std::nullopt have no common type.
    e.url = F::optional(j, "url") ? std::optional<std::string>(F::url(*F::optional(j, "url"), "url")) : std::nullopt;
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const SomeThumbnailsComputedSucceededEvent& e) {
    j = JSON{{"representationsUuidsByMasterUuid", mapJSON(e.representationsUuidsByMasterUuid)}};
}
void from_json(const JSON& j, SomeThumbnailsComputedSucceededEvent& e) {
    F::object(j, "SomeThumbnailsComputedSucceededEvent");
    // Uses requiredMap, so a batch without masters has to be stored as {}.
    e.representationsUuidsByMasterUuid = requiredMap(j, "representationsUuidsByMasterUuid");
}

void to_json(JSON& j, const SomeThumbnailsComputedFailedEvent& e) {
    // error is inherited here, not declared in the struct, yet it is written under the same key as
    // the events that declare their own.
    j = JSON{{"error", e.error}};
}
void from_json(const JSON& j, SomeThumbnailsComputedFailedEvent& e) {
    F::object(j, "SomeThumbnailsComputedFailedEvent");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const MissingSourceThumbnailsDetectedEvent& e) {
    // The same two keys as MissingSourceThumbnailsComputedEvent. Changing the shape of one does
    // not change the other, as each pair spells out its own keys.
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"representationsUuidsByMasterUuid", mapJSON(e.representationsUuidsByMasterUuid)}};
}
void from_json(const JSON& j, MissingSourceThumbnailsDetectedEvent& e) {
    F::object(j, "MissingSourceThumbnailsDetectedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.representationsUuidsByMasterUuid = requiredMap(j, "representationsUuidsByMasterUuid");
}

void to_json(JSON& j, const MissingSourceThumbnailsNotDetectedEvent& e) {
    // sourceUuid is the event's own member and error an inherited one; the JSON does not show the
    // difference.
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}
void from_json(const JSON& j, MissingSourceThumbnailsNotDetectedEvent& e) {
    F::object(j, "MissingSourceThumbnailsNotDetectedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const MissingSourceThumbnailsComputedEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"representationsUuidsByMasterUuid", mapJSON(e.representationsUuidsByMasterUuid)}};
}
void from_json(const JSON& j, MissingSourceThumbnailsComputedEvent& e) {
    F::object(j, "MissingSourceThumbnailsComputedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.representationsUuidsByMasterUuid = requiredMap(j, "representationsUuidsByMasterUuid");
}

// Same keys as MissingSourceThumbnailsNotDetectedEvent and VideoContentExtractedFailedEvents, so
// only the type known from elsewhere tells the three apart.
void to_json(JSON& j, const MissingSourceThumbnailsNotComputedEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}
void from_json(const JSON& j, MissingSourceThumbnailsNotComputedEvent& e) {
    F::object(j, "MissingSourceThumbnailsNotComputedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

// For source s1 with three computed and one failed representation this gives
// VideoContentExtractedSuccededEvents(sourceUuid:s1 | computed: 3 | inError: 1).
std::string VideoContentExtractedSuccededEvents::actionDescription() const {
    return "VideoContentExtractedSuccededEvents(sourceUuid:" + sourceUuid +
           " | computed: " + std::to_string(representationUuidComputed.size()) +
           " | inError: " + std::to_string(representationInError.size()) + ")";
}

void to_json(JSON& j, const VideoContentExtractedSuccededEvents& e) {
    // Both lists are written even when empty, as []. The decoder reads both as required, so a run
    // without errors still needs its representationInError key.
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"representationUuidComputed", e.representationUuidComputed},
             {"representationInError", e.representationInError}};
}
void from_json(const JSON& j, VideoContentExtractedSuccededEvents& e) {
    F::object(j, "VideoContentExtractedSuccededEvents");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.representationUuidComputed = F::requiredStrings(j, "representationUuidComputed");
    e.representationInError = F::requiredStrings(j, "representationInError");
}

void to_json(JSON& j, const BatchOfVideoContentExtracted& e) {
    // One pair again, so the result is an object holding the list and not a bare array.
    j = JSON{{"representationUuidComputed", e.representationUuidComputed}};
}
void from_json(const JSON& j, BatchOfVideoContentExtracted& e) {
    F::object(j, "BatchOfVideoContentExtracted");
    e.representationUuidComputed = F::requiredStrings(j, "representationUuidComputed");
}

void to_json(JSON& j, const VideoContentExtractedFailedEvents& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}
void from_json(const JSON& j, VideoContentExtractedFailedEvents& e) {
    F::object(j, "VideoContentExtractedFailedEvents");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const MasterThumbnailsVerifiedSuccessEvent& e) {
    j = JSON{{"masterUuid", e.masterUuid},
             {"versionsUuids", F::stringArray(e.versionsUuids)},
             {"sessionUuid", e.sessionUuid}};
}
void from_json(const JSON& j, MasterThumbnailsVerifiedSuccessEvent& e) {
    F::object(j, "MasterThumbnailsVerifiedSuccessEvent");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const MasterThumbnailsVerifiedFailureEvent& e) {
    j = JSON::object();
    j["masterUuid"] = e.masterUuid;
    j["versionsUuids"] = F::stringArray(e.versionsUuids);
    j["sessionUuid"] = e.sessionUuid;
    j["error"] = e.error;
    // Handled apart from the other keys because the path may be absent; the decoder reads it with
    // optionalString to match.
    F::putIfPresent(j, "masterPath", e.masterPath);
}
void from_json(const JSON& j, MasterThumbnailsVerifiedFailureEvent& e) {
    F::object(j, "MasterThumbnailsVerifiedFailureEvent");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    // Fills the inherited error, whereas MasterVersionsThumbnailsComputedFailureEvent has a member
    // of its own with that name.
    e.error = F::requiredString(j, "error");
    e.masterPath = F::optionalString(j, "masterPath");
}

} // namespace SourceIngestion
