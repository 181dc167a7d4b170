/*
 * Converts the messages about masters, their versions and representations to and from JSON: media
 * download, creation, structure update, signature change and metadata refresh. A message carries
 * its own ids, such as sourceUuid or masterUuid; no session or message uuid is written. Writers
 * and readers pair up by key. Plain fields go straight in, while sets, media types and optional
 * paths pass through helpers in both directions. The readers overwrite the object they are given
 * field by field, after handing the value to F::object.
 */
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

void to_json(JSON& j, const DownloadMasterMediasCommand& c) {
    j = JSON{{"catalogUrl", c.catalogUrl}, {"masterUuid", c.masterUuid}};
}
void from_json(const JSON& j, DownloadMasterMediasCommand& c) {
    F::object(j, "DownloadMasterMediasCommand");
    // catalogUrl is written as text like the ids but read through requiredURL, not requiredString;
    // keep to that helper when adding a message with this key.
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.masterUuid = F::requiredString(j, "masterUuid");
}

void to_json(JSON& j, const MasterMediasDownloadedSucceededEvent& e) {
    j = JSON{{"catalogUrl", e.catalogUrl}, {"masterUuid", e.masterUuid}, {"downloadedPath", e.downloadedPath}};
}
void from_json(const JSON& j, MasterMediasDownloadedSucceededEvent& e) {
    F::object(j, "MasterMediasDownloadedSucceededEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.downloadedPath = F::requiredString(j, "downloadedPath");
}

void to_json(JSON& j, const MasterMediasDownloadedFailedEvent& e) {
    // The error takes the place of downloadedPath; the url and master uuid use the same keys as in
    // the success event, so either outcome can be matched to its command.
    j = JSON{{"catalogUrl", e.catalogUrl}, {"masterUuid", e.masterUuid}, {"error", e.error}};
}
void from_json(const JSON& j, MasterMediasDownloadedFailedEvent& e) {
    F::object(j, "MasterMediasDownloadedFailedEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const CreateMasterCommand& c) {
    // No masterUuid here: the master is named by its id in the catalog, and the succeeded event
    // adds the uuid.
    j = JSON{{"catalogUrl", c.catalogUrl}, {"sourceUuid", c.sourceUuid}, {"catalogMasterId", c.catalogMasterId}};
}
void from_json(const JSON& j, CreateMasterCommand& c) {
    F::object(j, "CreateMasterCommand");
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.catalogMasterId = F::requiredString(j, "catalogMasterId");
}

void to_json(JSON& j, const MasterCreationSucceededEvent& e) {
    j = JSON::object();
    j["catalogUrl"] = e.catalogUrl;
    j["sourceUuid"] = e.sourceUuid;
    j["catalogMasterId"] = e.catalogMasterId;
    j["masterUuid"] = e.masterUuid;
    // Stored in the form mediaFileTypeRaw gives and read with requiredMediaFileType; the two have
    // to agree, or messages already written no longer read back as the same type.
    j["mediaFileType"] = F::mediaFileTypeRaw(e.mediaFileType);
    F::putIfPresent(j, "masterPath", e.masterPath);
    j["versionsUuids"] = F::stringArray(e.versionsUuids);
    // Uuids and ids go out as two separate arrays and are read back as sets, so position does not
    // pair a uuid with its id. If "b" has id 1 and "a" has id 2, sorted sets would list "a", "b"
    // beside 1, 2.
    j["versionsIds"] = F::int64Array(e.versionsIds);
    // Assigned directly, which relies on FileSystemFolderInfo having its own JSON conversion;
    // requiredList names the same element type on reading.
    j["updatedFolders"] = e.updatedFolders;
}
void from_json(const JSON& j, MasterCreationSucceededEvent& e) {
    F::object(j, "MasterCreationSucceededEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.mediaFileType = F::requiredMediaFileType(j, "mediaFileType");
    e.masterPath = F::optionalString(j, "masterPath");
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.versionsIds = F::requiredInt64Set(j, "versionsIds");
    e.updatedFolders = F::requiredList<FileSystemFolderInfo>(j, "updatedFolders");
}

void to_json(JSON& j, const MasterCreationFailedEvent& e) {
    // No masterUuid, path or versions, so a consumer has to identify the master by sourceUuid and
    // catalogMasterId.
    j = JSON{{"catalogUrl", e.catalogUrl},
             {"sourceUuid", e.sourceUuid},
             {"catalogMasterId", e.catalogMasterId},
             {"error", e.error}};
}
void from_json(const JSON& j, MasterCreationFailedEvent& e) {
    F::object(j, "MasterCreationFailedEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const UpdateVersionsStructCommand& c) {
    j = JSON{{"catalogUrl", c.catalogUrl},
             {"catalogMasterId", c.catalogMasterId},
             {"sourceUuid", c.sourceUuid},
             {"masterUuid", c.masterUuid},
             {"versionUuid", c.versionUuid}};
}
void from_json(const JSON& j, UpdateVersionsStructCommand& c) {
    F::object(j, "UpdateVersionsStructCommand");
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.catalogMasterId = F::requiredString(j, "catalogMasterId");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.masterUuid = F::requiredString(j, "masterUuid");
    // A list in spite of the singular key: one command can cover several versions of one master.
    c.versionUuid = F::requiredStrings(j, "versionUuid");
}

void to_json(JSON& j, const StructureOfVersionUpdatedSuccessEvent& e) {
    // versionUuid and versionId are lists written as they stand, not through the set helpers used
    // for versionsUuids and versionsIds.
    j = JSON{{"catalogUrl", e.catalogUrl}, {"sourceUuid", e.sourceUuid}, {"catalogMasterId", e.catalogMasterId},
             {"masterUuid", e.masterUuid}, {"versionUuid", e.versionUuid}, {"versionId", e.versionId}};
}
void from_json(const JSON& j, StructureOfVersionUpdatedSuccessEvent& e) {
    F::object(j, "StructureOfVersionUpdatedSuccessEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.versionUuid = F::requiredStrings(j, "versionUuid");
    e.versionId = F::requiredInt64s(j, "versionId");
}

void to_json(JSON& j, const StructureOfVersionUpdatedFailedEvent& e) {
    // Names the master by its catalog id and lists no versions, so the failure applies to the
    // update as a whole, not to a particular version.
    j = JSON{{"catalogUrl", e.catalogUrl},
             {"sourceUuid", e.sourceUuid},
             {"catalogMasterId", e.catalogMasterId},
             {"error", e.error}};
}
void from_json(const JSON& j, StructureOfVersionUpdatedFailedEvent& e) {
    F::object(j, "StructureOfVersionUpdatedFailedEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const RepresentationRenderSignatureChangedEvent& e) {
    // Grouped by source: one sourceUuid stands for the whole list, so representations of different
    // sources need separate events.
    j = JSON{{"sourceUuid", e.sourceUuid}, {"representationUuids", e.representationUuids}};
}
void from_json(const JSON& j, RepresentationRenderSignatureChangedEvent& e) {
    F::object(j, "RepresentationRenderSignatureChangedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.representationUuids = F::requiredStrings(j, "representationUuids");
}

void to_json(JSON& j, const RefreshVersionMetadataCommand& c) {
    j = JSON{{"catalogUrl", c.catalogUrl},
             {"sourceUuid", c.sourceUuid},
             {"catalogMasterId", c.catalogMasterId},
             {"masterUuid", c.masterUuid}};
}
void from_json(const JSON& j, RefreshVersionMetadataCommand& c) {
    F::object(j, "RefreshVersionMetadataCommand");
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.catalogMasterId = F::requiredString(j, "catalogMasterId");
    c.masterUuid = F::requiredString(j, "masterUuid");
}

void to_json(JSON& j, const VersionMetadataRefreshedEvent& e) {
    // Unlike the command, this event carries no catalogUrl. Set and media type fields are coded as
    // in MasterCreationSucceededEvent, with the same need to keep both directions in step.
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"catalogMasterId", e.catalogMasterId},
             {"masterUuid", e.masterUuid},
             {"mediaFileType", F::mediaFileTypeRaw(e.mediaFileType)},
             {"versionsUuids", F::stringArray(e.versionsUuids)},
             {"versionsIds", F::int64Array(e.versionsIds)}};
}
void from_json(const JSON& j, VersionMetadataRefreshedEvent& e) {
    F::object(j, "VersionMetadataRefreshedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.masterUuid = F::requiredString(j, "masterUuid");
    e.mediaFileType = F::requiredMediaFileType(j, "mediaFileType");
    e.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    e.versionsIds = F::requiredInt64Set(j, "versionsIds");
}

void to_json(JSON& j, const VersionMetadataRefreshFailedEvent& e) {
    // requiresFullProcessing is a flag of its own, so a consumer need not work it out from the
    // error text. There is no masterUuid, unlike in the command.
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"catalogMasterId", e.catalogMasterId},
             {"requiresFullProcessing", e.requiresFullProcessing},
             {"error", e.error}};
}
void from_json(const JSON& j, VersionMetadataRefreshFailedEvent& e) {
    F::object(j, "VersionMetadataRefreshFailedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.requiresFullProcessing = F::requiredBool(j, "requiresFullProcessing");
    e.error = F::requiredString(j, "error");
}

} // namespace SourceIngestion
