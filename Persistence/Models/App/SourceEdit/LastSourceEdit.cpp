#include "Persistence/Models/App/SourceEdit/LastSourceEdit.h"

#include "Platform/Foundation/JSON.h"

namespace Persistence {

LastSourceEdit LastSourceEdit::decode(const CorePersistence::Row& row) {
    LastSourceEdit e;
    if (row.hasColumn(CodingKeys::sourceId))
        e.sourceId = row.get<std::optional<std::int64_t>>(CodingKeys::sourceId);
    if (!row.hasColumn(CodingKeys::mastersEdits))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, "missing key mastersEdits");
    auto text = row.get<std::optional<std::string>>(CodingKeys::mastersEdits);
    if (!text)
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, "mastersEdits is NULL");
    e.mastersEdits = Platform::decodeJSON<std::map<std::string, LastMasterEdit>>(*text);
    return e;
}

LastSourceEdit LastSourceEdit::restricted(const std::set<std::string>& toMasters) const {
    LastSourceEdit kept(sourceId);
    for (const auto& [externalId, edit] : mastersEdits)
        if (toMasters.count(externalId))
            kept.mastersEdits.emplace(externalId, edit);
    return kept;
}

bool LastSourceEdit::hasMasterChanged(const LastMasterEdit& master) const {
    auto it = mastersEdits.find(master.externalId);
    if (it == mastersEdits.end())
        return true;
    if (!(master == it->second))
        return true;
    return master.fullPath != it->second.fullPath;
}

bool LastSourceEdit::hasVersionChanged(const LastRepresentationEdit& version) const {
    auto master = mastersEdits.find(version.masterExternalId);
    if (master == mastersEdits.end())
        return true;
    auto stored = master->second.lastRepresentationsEdits.find(version.externalId);
    if (stored == master->second.lastRepresentationsEdits.end())
        return true;
    return !(version == stored->second);
}

bool LastSourceEdit::hasChanged(const LastMasterEdit& master, const std::vector<LastRepresentationEdit>& versions) const {
    if (hasMasterChanged(master))
        return true;
    for (const auto& version : versions)
        if (hasVersionChanged(version))
            return true;
    return false;
}

LastMasterEdit lastMasterEdit(const CatalogMasterEdit& master) {
    LastMasterEdit edit;
    edit.externalId = master.externalId;
    if (master.editable) {
        edit.lastEditedDate = master.editable->lastEditedDate;
        edit.lastMetadataSyncDate = master.editable->lastMetadataSyncDate;
        edit.changeTag = master.editable->changeTag;
        edit.fullPath = master.editable->fullPath;
    }
    return edit;
}

bool LastSourceEdit::hasMasterChanged(const CatalogMasterEdit& master) const {
    return hasMasterChanged(lastMasterEdit(master));
}

bool LastSourceEdit::hasVersionChanged(const LastRepresentationEdits::VersionDefinition& version) const {
    return hasVersionChanged(LastRepresentationEdits::fromVersion(version));
}

bool LastSourceEdit::hasChanged(const CatalogMasterEdit& master,
                                const std::vector<LastRepresentationEdits::VersionDefinition>& versions) const {
    if (hasMasterChanged(master))
        return true;
    for (const auto& version : versions)
        if (hasVersionChanged(version))
            return true;
    return false;
}

void to_json(nlohmann::json& j, const LastSourceEdit& e) {
    j = nlohmann::json::object();
    Platform::encodeIfPresent(j, LastSourceEdit::CodingKeys::sourceId, e.sourceId);
    j[LastSourceEdit::CodingKeys::mastersEdits] = e.mastersEdits;
}

void from_json(const nlohmann::json& j, LastSourceEdit& e) {
    e.sourceId = Platform::decodeIfPresent<std::int64_t>(j, LastSourceEdit::CodingKeys::sourceId);
    e.mastersEdits = j.at(LastSourceEdit::CodingKeys::mastersEdits).get<std::map<std::string, LastMasterEdit>>();
}

} // namespace Persistence
