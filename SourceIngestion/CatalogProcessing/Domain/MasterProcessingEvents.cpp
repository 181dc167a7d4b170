/*
 * Turns the processing outcomes into JSON and back, and folds the results of single masters into
 * one batch result. The fold starts from stored output texts: each is tried as a success and then
 * as a failure, and the decoded lists go to the second make, which collects them into flat lists.
 * Nothing in the text names its type, so telling the two apart rests on the keys their readers
 * require. Key names are repeated by hand in each writer and reader and have to be changed in
 * pairs.
 */
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"

#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

void to_json(JSON& j, const CatalogMasterProcessingSucceededEvent& e) {
    // Starting from a fresh object drops whatever j held before, so no stale key survives next to
    // the ones written below.
    j = JSON::object();
    // The session uuid is inherited from a base rather than declared in the struct. The failure
    // event writes no such key, which is what keeps a failure text from being read as a success.
    j["sessionUuid"] = e.sessionUuid;
    j["catalogUrl"] = e.catalogUrl;
    j["sourceUuid"] = e.sourceUuid;
    j["catalogMasterId"] = e.catalogMasterId;
    F::putIfPresent(j, "masterUuid", e.masterUuid);
    F::putIfPresent(j, "masterPath", e.masterPath);
    j["versionsUuids"] = F::stringArray(e.versionsUuids);
    j["versionWithThumbnailTouchedUuids"] = F::stringArray(e.versionWithThumbnailTouchedUuids);
    // An absent set leaves the key out, while a present but empty one still writes it, so the two
    // states stay distinct in the JSON. The batch fold treats both as no failures.
    if (e.versionWithThumbnailFailedUuids)
        j["versionWithThumbnailFailedUuids"] = F::stringArray(*e.versionWithThumbnailFailedUuids);
    j["masterIsTouched"] = e.masterIsTouched;
    // The enum goes through a raw form here and comes back through requiredMediaFileType; the two
    // helpers have to agree on that form.
    j["masterType"] = F::mediaFileTypeRaw(e.masterType);
    j["versionsIds"] = F::int64Array(e.versionsIds);
    // Holds the numeric ids, in spite of the bare name; the uuids of the same kind are under
    // versionWithThumbnailTouchedUuids.
    j["versionWithThumbnailTouched"] = F::int64Array(e.versionWithThumbnailTouched);
    j["updatedFolders"] = e.updatedFolders;
}

// Fills e field by field, so a throw halfway leaves it partly filled. decodeOutput is not
// affected, because it hands out a value only after the whole decode has succeeded.
void from_json(const JSON& j, CatalogMasterProcessingSucceededEvent& e) {
    F::object(j, "CatalogMasterProcessingSucceededEvent");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    // Read under URL rules, unlike the other strings, although the writer puts the text out as it
    // stands.
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.masterUuid = F::optionalString(j, "masterUuid");
    e.masterPath = F::optionalString(j, "masterPath");
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.versionWithThumbnailTouchedUuids = F::requiredStringSet(j, "versionWithThumbnailTouchedUuids");
    e.versionWithThumbnailFailedUuids = F::optionalStringSet(j, "versionWithThumbnailFailedUuids");
    e.masterIsTouched = F::requiredBool(j, "masterIsTouched");
    e.masterType = F::requiredMediaFileType(j, "masterType");
    e.versionsIds = F::requiredInt64Set(j, "versionsIds");
    e.versionWithThumbnailTouched = F::requiredInt64Set(j, "versionWithThumbnailTouched");
    e.updatedFolders = F::requiredList<FileSystemFolderInfo>(j, "updatedFolders");
}

void to_json(JSON& j, const CatalogMasterProcessingFailedEvent& e) {
    j = JSON::object();
    j["catalogUrl"] = e.catalogUrl;
    j["sourceUuid"] = e.sourceUuid;
    j["catalogMasterId"] = e.catalogMasterId;
    F::putIfPresent(j, "masterUuid", e.masterUuid);
    // This key marks the text as a failure. The success writer has no error key, so adding one
    // there, or making this one optional in the reader, would let one output count as both.
    j["error"] = e.error;
    F::putIfPresent(j, "masterPath", e.masterPath);
}

void from_json(const JSON& j, CatalogMasterProcessingFailedEvent& e) {
    F::object(j, "CatalogMasterProcessingFailedEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.masterUuid = F::optionalString(j, "masterUuid");
    e.error = F::requiredString(j, "error");
    e.masterPath = F::optionalString(j, "masterPath");
}

// This pair is also used for the elements of the batch event's thumbnailFailures list, so a change
// here changes the batch format too.
void to_json(JSON& j, const MasterThumbnailFailure& f) {
    j = JSON::object();
    j["masterUuid"] = f.masterUuid;
    j["versionsUuids"] = f.versionsUuids;
    F::putIfPresent(j, "masterPath", f.masterPath);
}

void from_json(const JSON& j, MasterThumbnailFailure& f) {
    F::object(j, "MasterThumbnailFailure");
    f.masterUuid = F::requiredString(j, "masterUuid");
    f.versionsUuids = F::requiredStrings(j, "versionsUuids");
    f.masterPath = F::optionalString(j, "masterPath");
}

void to_json(JSON& j, const BatchCatalogMasterProcessingSucceededEvent& e) {
    j = JSON::object();
    j["catalogUrl"] = e.catalogUrl;
    j["sourceUuid"] = e.sourceUuid;
    j["sessionUuid"] = e.sessionUuid;
    j["ingestionUuid"] = e.ingestionUuid;
    j["catalogMasterIds"] = e.catalogMasterIds;
    j["mastersUuids"] = e.mastersUuids;
    j["videoMastersUuid"] = e.videoMastersUuid;
    j["allVersionsUuids"] = e.allVersionsUuids;
    j["allVersionsIds"] = e.allVersionsIds;
    j["touchedMasterUuids"] = e.touchedMasterUuids;
    j["touchedVersionsUuids"] = e.touchedVersionsUuids;
    j["touchedThumbnailVersionUuid"] = e.touchedThumbnailVersionUuid;
    j["touchedVersionsIds"] = e.touchedVersionsIds;
    j["touchedThumbnailVersionIds"] = e.touchedThumbnailVersionIds;
    j["isPartialProcessing"] = e.isPartialProcessing;
    j["updatedFolders"] = e.updatedFolders;
    j["masterErrors"] = e.masterErrors;
    // The null sweep below also visits this key. A null stored here would come out as an empty
    // list, so an absent value has to be expressed by leaving the key out.
    F::putIfPresent(j, "thumbnailFailures", e.thumbnailFailures);
    // Empty lists are written as empty arrays, never as null.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it->is_null())
            *it = JSON::array();
}

void from_json(const JSON& j, BatchCatalogMasterProcessingSucceededEvent& e) {
    F::object(j, "BatchCatalogMasterProcessingSucceededEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.ingestionUuid = F::requiredString(j, "ingestionUuid");
    // The lists are read as required, even when they have no elements, which is why the writer
    // replaces nulls with empty arrays. Only thumbnailFailures may be missing.
    e.catalogMasterIds = F::requiredStrings(j, "catalogMasterIds");
    e.mastersUuids = F::requiredStrings(j, "mastersUuids");
    e.videoMastersUuid = F::requiredStrings(j, "videoMastersUuid");
    e.allVersionsUuids = F::requiredStrings(j, "allVersionsUuids");
    e.allVersionsIds = F::requiredInt64s(j, "allVersionsIds");
    e.touchedMasterUuids = F::requiredStrings(j, "touchedMasterUuids");
    e.touchedVersionsUuids = F::requiredStrings(j, "touchedVersionsUuids");
    e.touchedThumbnailVersionUuid = F::requiredStrings(j, "touchedThumbnailVersionUuid");
    e.touchedVersionsIds = F::requiredInt64s(j, "touchedVersionsIds");
    e.touchedThumbnailVersionIds = F::requiredInt64s(j, "touchedThumbnailVersionIds");
    e.isPartialProcessing = F::requiredBool(j, "isPartialProcessing");
    e.updatedFolders = F::requiredList<FileSystemFolderInfo>(j, "updatedFolders");
    e.masterErrors = F::requiredList<MasterError>(j, "masterErrors");
    e.thumbnailFailures = F::optionalList<MasterThumbnailFailure>(j, "thumbnailFailures");
}

void to_json(JSON& j, const BatchCatalogMasterProcessingFailedEvent& e) {
    // The JSON library reads a braced list as an object when each inner list is a pair that starts
    // with a string. An entry of another shape would turn the whole value into an array.
    j = JSON{{"sessionUuid", e.sessionUuid}, {"error", e.error}};
}

void from_json(const JSON& j, BatchCatalogMasterProcessingFailedEvent& e) {
    F::object(j, "BatchCatalogMasterProcessingFailedEvent");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.error = F::requiredString(j, "error");
}

namespace {

// Decodes a stored output as T, or gives nullopt when that is not possible. Absent output,
// malformed JSON and JSON of another type all end the same way, so the caller cannot tell them
// apart.
template <typename T> std::optional<T> decodeOutput(const std::optional<std::string>& output) {
    if (!output)
        return std::nullopt;
    // The exception is the type test: parse throws on malformed text, and a from_json that misses
    // a required field is expected to throw too. A reader that filled in defaults instead would
    // accept outputs of other types.
    try {
        return JSON::parse(*output).get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Copies a whole container to the end of a vector, without removing duplicates. Elements from a
// set arrive in ascending order. The source must not be the target itself, since insert does not
// allow a range from its own vector.
template <typename T, typename C> void append(std::vector<T>& to, const C& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

BatchCatalogMasterProcessingSucceededEvent
BatchCatalogMasterProcessingSucceededEvent::make(const EndOfBatchCatalogMasterCommand& command,
                                                 const std::vector<std::optional<std::string>>& outputs) {
    std::vector<CatalogMasterProcessingSucceededEvent> successes;
    std::vector<CatalogMasterProcessingFailedEvent> failures;
    // Keeps the order of the outputs within each list. Outputs of success A, nothing, failure B
    // and success C give successes A, C and failures B.
    for (const auto& output : outputs)
        if (auto success = decodeOutput<CatalogMasterProcessingSucceededEvent>(output))
            successes.push_back(std::move(*success));
    // A second pass over the same outputs. A success text fails here for want of an error key, and
    // a text that fits neither type is dropped without leaving an entry in the batch.
    for (const auto& output : outputs)
        if (auto failure = decodeOutput<CatalogMasterProcessingFailedEvent>(output))
            failures.push_back(std::move(*failure));
    return make(command, successes, failures);
}

BatchCatalogMasterProcessingSucceededEvent
BatchCatalogMasterProcessingSucceededEvent::make(const EndOfBatchCatalogMasterCommand& command,
                                                 const std::vector<CatalogMasterProcessingSucceededEvent>& successes,
                                                 const std::vector<CatalogMasterProcessingFailedEvent>& failures) {
    BatchCatalogMasterProcessingSucceededEvent batch;
    // The identifiers come from the command and not from the results, so a batch with no decodable
    // output still carries them.
    batch.catalogUrl = command.catalogUrl;
    batch.sourceUuid = command.sourceUuid;
    batch.sessionUuid = command.sessionUuid;
    batch.ingestionUuid = command.ingestionUuid;
    batch.isPartialProcessing = command.isPartialProcessing;

    // Collected in a local list so that the optional member can stay absent when nothing is found.
    std::vector<MasterThumbnailFailure> thumbnailFailures;
    // Example: m1 is a touched video with versions v1 and v2, m2 an untouched image with version
    // v3 whose thumbnail was touched. The result has all versions v1, v2, v3, touched versions v1,
    // v2, touched thumbnails v3, and m1 as the one video master.
    for (const auto& s : successes) {
        // The order of the tests matters, as the set may be looked into only once it is known to
        // be present. A master without a uuid is left out, because the failure entry needs one.
        if (s.masterUuid && s.versionWithThumbnailFailedUuids && !s.versionWithThumbnailFailedUuids->empty())
            thumbnailFailures.push_back(MasterThumbnailFailure{
                *s.masterUuid,
                std::vector<std::string>(s.versionWithThumbnailFailedUuids->begin(),
                                         s.versionWithThumbnailFailedUuids->end()),
                s.masterPath});
        // Added even when the master has no uuid, so this list can be longer than mastersUuids.
        // With A, B, C where only B lacks a uuid, index 1 is B here but C there.
        batch.catalogMasterIds.push_back(s.catalogMasterId);
        if (s.masterUuid) {
            batch.mastersUuids.push_back(*s.masterUuid);
            // Video masters are listed in addition to mastersUuids, not instead of it.
            if (s.masterType == Persistence::MediaFileTypes::video)
                batch.videoMastersUuid.push_back(*s.masterUuid);
            if (s.masterIsTouched)
                batch.touchedMasterUuids.push_back(*s.masterUuid);
        }
        // Versions are taken whether or not the master has a uuid, and a version that occurs in
        // two results is listed twice.
        append(batch.allVersionsUuids, s.versionsUuids);
        append(batch.allVersionsIds, s.versionsIds);
        // Touching counts for the whole master: all its versions are added, not just changed ones.
        // The test stands outside the uuid check, so a touched master without a uuid adds its
        // versions here but no entry in touchedMasterUuids.
        if (s.masterIsTouched) {
            append(batch.touchedVersionsUuids, s.versionsUuids);
            append(batch.touchedVersionsIds, s.versionsIds);
        }
        // Independent of masterIsTouched, so a version can have a touched thumbnail without being
        // among the touched versions.
        append(batch.touchedThumbnailVersionUuid, s.versionWithThumbnailTouchedUuids);
        append(batch.touchedThumbnailVersionIds, s.versionWithThumbnailTouched);
        append(batch.updatedFolders, s.updatedFolders);
    }
    // Failed masters appear only in masterErrors. Their ids are not added to catalogMasterIds, and
    // their masterPath is not passed on.
    for (const auto& f : failures)
        batch.masterErrors.push_back(MasterError{f.catalogMasterId, f.masterUuid, f.error});
    // Set only when there is an entry, so the batches built here never hold a present but empty
    // list.
    if (!thumbnailFailures.empty())
        batch.thumbnailFailures = std::move(thumbnailFailures);
    return batch;
}

} // namespace SourceIngestion
