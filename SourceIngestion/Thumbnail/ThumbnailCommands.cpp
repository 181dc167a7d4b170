/*
 * Builds the thumbnail commands and converts them to and from JSON. The constructors give a new
 * command its identity, while from_json restores the stored uuid and session, so a command read
 * back is the same one that was written. Each to_json and from_json pair must agree on key names
 * and on which fields are optional. DetectSourceMissingThumbnailsCommand differs in that its JSON
 * holds only the source uuid.
 */
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

// Parameters share their names with the members. In the initializers the inner name is the
// parameter, and in the body a bare name still means the parameter, by then moved from; use this->
// to reach the member.
ComputeMasterVersionsThumbnailsCommand::ComputeMasterVersionsThumbnailsCommand(
    std::string sourceUuid, std::string masterUuid, std::set<std::string> versionsUuids,
    ThumbnailComputationScope computationScope, std::string sessionUuid, bool searchCacheRewrittenByCaller)
    : sourceUuid(std::move(sourceUuid)), masterUuid(std::move(masterUuid)), versionsUuids(std::move(versionsUuids)),
      computationScope(computationScope) {
    // uuid and sessionUuid are inherited, so they are assigned in the body and cannot appear in
    // the initializer list.
    uuid = F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
    // A false argument leaves the optional unset, and callerRewritesSearchCache reads that as
    // false as well.
    if (searchCacheRewrittenByCaller)
        this->searchCacheRewrittenByCaller = true;
}

void to_json(JSON& j, const ComputeMasterVersionsThumbnailsCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["sourceUuid"] = c.sourceUuid;
    j["masterUuid"] = c.masterUuid;
    // The set is written as an array and read back with requiredStringSet.
    j["versionsUuids"] = F::stringArray(c.versionsUuids);
    j["computationScope"] = c.computationScope;
    j["sessionUuid"] = c.sessionUuid;
    F::putIfPresent(j, "searchCacheRewrittenByCaller", c.searchCacheRewrittenByCaller);
}
// Takes the uuid from the JSON; a fresh one here would turn a stored command into a different one.
void from_json(const JSON& j, ComputeMasterVersionsThumbnailsCommand& c) {
    F::object(j, "ComputeMasterVersionsThumbnailsCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.masterUuid = F::requiredString(j, "masterUuid");
    c.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    c.computationScope = F::requiredValue<ThumbnailComputationScope>(j, "computationScope");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    // The one optional field of this command, so JSON without the key can still be read.
    c.searchCacheRewrittenByCaller = F::optionalBool(j, "searchCacheRewrittenByCaller");
}

// The session comes from the caller, so several commands can share one; only the uuid is new.
ComputeSomeThumbnailsCommand::ComputeSomeThumbnailsCommand(
    std::vector<std::string> mastersUuids, std::optional<std::vector<std::string>> limitedRepresentationsUuids,
    std::string sessionUuid)
    : mastersUuids(std::move(mastersUuids)), limitedRepresentationsUuids(std::move(limitedRepresentationsUuids)) {
    uuid = F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const ComputeSomeThumbnailsCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["mastersUuids"] = c.mastersUuids;
    // An absent limit and an empty list mean different things, so the optional is passed on as it
    // is and not flattened to a list.
    F::putIfPresent(j, "limitedRepresentationsUuids", c.limitedRepresentationsUuids);
    j["sessionUuid"] = c.sessionUuid;
}
void from_json(const JSON& j, ComputeSomeThumbnailsCommand& c) {
    F::object(j, "ComputeSomeThumbnailsCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.mastersUuids = F::requiredStrings(j, "mastersUuids");
    c.limitedRepresentationsUuids = F::optionalStrings(j, "limitedRepresentationsUuids");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
}

// Takes no session from the caller: each command built here starts its own.
ComputeSourceMissingThumbnailsCommand::ComputeSourceMissingThumbnailsCommand(std::string sourceUuid)
    : sourceUuid_(std::move(sourceUuid)) {
    uuid = F::freshUuid();
    sessionUuid = F::freshUuid();
}

void to_json(JSON& j, const ComputeSourceMissingThumbnailsCommand& c) {
    j = JSON{{"uuid", c.uuid}, {"sourceUuid", c.sourceUuid()}, {"sessionUuid", c.sessionUuid}};
}
// Declared a friend of the struct, because sourceUuid_ is private and has no setter.
void from_json(const JSON& j, ComputeSourceMissingThumbnailsCommand& c) {
    F::object(j, "ComputeSourceMissingThumbnailsCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid_ = F::requiredString(j, "sourceUuid");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
}

// This command has no uuid or session, so the source is all there is to write.
void to_json(JSON& j, const DetectSourceMissingThumbnailsCommand& c) {
    j = JSON{{"sourceUuid", c.sourceUuid}};
}
void from_json(const JSON& j, DetectSourceMissingThumbnailsCommand& c) {
    F::object(j, "DetectSourceMissingThumbnailsCommand");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
}

// The caller chooses the uuid here, unlike in the other constructors that set one, so the same
// uuid can be passed again. The session is new each time.
ExtractRepresentationVideoSummaryCommand::ExtractRepresentationVideoSummaryCommand(
    std::string uuid, std::string sourceUuid, bool forceRecompute,
    std::optional<std::vector<std::string>> filteredOnrepresentationsUuids)
    : sourceUuid_(std::move(sourceUuid)), forceRecompute_(forceRecompute),
      filtered_(std::move(filteredOnrepresentationsUuids)) {
    this->uuid = std::move(uuid);
    sessionUuid = F::freshUuid();
}

void to_json(JSON& j, const ExtractRepresentationVideoSummaryCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["sourceUuid"] = c.sourceUuid();
    j["sessionUuid"] = c.sessionUuid;
    j["forceRecompute"] = c.forceRecompute();
    // The key keeps this exact spelling, lower-case "r" included; from_json looks for the same
    // text.
    F::putIfPresent(j, "filteredOnrepresentationsUuids", c.filteredOnrepresentationsUuids());
}
void from_json(const JSON& j, ExtractRepresentationVideoSummaryCommand& c) {
    F::object(j, "ExtractRepresentationVideoSummaryCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid_ = F::requiredString(j, "sourceUuid");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    // The flag is required although the member has a default: the default serves new objects, not
    // stored ones.
    c.forceRecompute_ = F::requiredBool(j, "forceRecompute");
    c.filtered_ = F::optionalStrings(j, "filteredOnrepresentationsUuids");
}

// The uuid is new and the session is the caller's, as in ComputeMasterVersionsThumbnailsCommand.
VerifyMasterThumbnailsCommand::VerifyMasterThumbnailsCommand(std::string sourceUuid, std::string masterUuid,
                                                             std::set<std::string> versionsUuids,
                                                             std::optional<std::string> masterPath,
                                                             std::string sessionUuid)
    : sourceUuid(std::move(sourceUuid)), masterUuid(std::move(masterUuid)), versionsUuids(std::move(versionsUuids)),
      masterPath(std::move(masterPath)) {
    uuid = F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const VerifyMasterThumbnailsCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["sourceUuid"] = c.sourceUuid;
    j["masterUuid"] = c.masterUuid;
    j["versionsUuids"] = F::stringArray(c.versionsUuids);
    // The path may be unset, and from_json reads it as optional to match.
    F::putIfPresent(j, "masterPath", c.masterPath);
    j["sessionUuid"] = c.sessionUuid;
}
void from_json(const JSON& j, VerifyMasterThumbnailsCommand& c) {
    F::object(j, "VerifyMasterThumbnailsCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.masterUuid = F::requiredString(j, "masterUuid");
    c.versionsUuids = F::requiredStringSet(j, "versionsUuids");
    c.masterPath = F::optionalString(j, "masterPath");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
}

} // namespace SourceIngestion
