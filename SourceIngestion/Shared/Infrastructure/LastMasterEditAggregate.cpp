/*
 * Decides whether a master must be processed again by comparing what was recorded at the last sync
 * with what the catalog reports now. The recorded side comes from database rows through decode, or
 * from JSON; the current side is built by fromCatalog. Since decode leaves the full path unset,
 * fillFullPath has to run on a decoded record before needsProcessing compares paths. The JSON
 * functions at the end write and read the same records, nested from source to master to
 * representation.
 */
#include "SourceIngestion/Shared/Infrastructure/LastMasterEditAggregate.h"

#include <chrono>
#include <filesystem>

namespace SourceIngestion {

using CorePersistence::Row;
using Persistence::Master;

namespace {

// "." and ".." resolved lexically; symbolic links are left alone.
std::string standardized(const std::string& path) {
    // Turns "/a/./b/../c/" into "/a/c/" and then, by dropping the final slash, into "/a/c". The
    // size check keeps a bare "/" from becoming empty.
    auto normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

// Columns are read by position, so the query must select these seven in this order. Here the
// internal uuid comes before the external id, the reverse of the master's order.
LastRepresentationEditAggregate LastRepresentationEditAggregate::decode(const Row& row) {
    LastRepresentationEditAggregate e;
    e.id = row.get<std::optional<std::int64_t>>(std::size_t(0));
    e.internalUuid = row.get<std::optional<std::string>>(std::size_t(1));
    e.externalId = row.get<std::string>(std::size_t(2));
    e.lastEditedDate = row.get<std::optional<Platform::Date>>(std::size_t(3));
    e.lastMetadataSyncDate = row.get<std::optional<Platform::Date>>(std::size_t(4));
    e.changeTag = row.get<std::optional<std::int64_t>>(std::size_t(5));
    e.masterExternalId = row.get<std::string>(std::size_t(6));
    return e;
}

// The id and internal uuid stay empty, as they are not taken from the catalog. The edit date comes
// from the version itself, so it is set even when there is no editable part; sync date and change
// tag are not.
LastRepresentationEditAggregate LastRepresentationEditAggregate::fromCatalog(const CatalogVersionEdit& version) {
    LastRepresentationEditAggregate e;
    e.externalId = version.externalId;
    e.masterExternalId = version.masterExternalId;
    e.lastEditedDate = version.lastEditedDate;
    if (version.editable) {
        e.lastMetadataSyncDate = version.editable->lastMetadataSyncDate;
        e.changeTag = version.editable->changeTag;
    }
    return e;
}

// Leaves out id and internalUuid, which fromCatalog does not fill; comparing them would make a
// recorded edit differ from its catalog counterpart.
bool operator==(const LastRepresentationEditAggregate& a, const LastRepresentationEditAggregate& b) {
    return a.externalId == b.externalId && a.masterExternalId == b.masterExternalId &&
           Persistence::sameEditDate(a.lastEditedDate, b.lastEditedDate) &&
           Persistence::sameEditDate(a.lastMetadataSyncDate, b.lastMetadataSyncDate) && a.changeTag == b.changeTag;
}

// decode of the master reads these by index, 0 for id up to 10 for captureDateRereadPending.
// Adding or moving a column here means renumbering there.
const char* LastMasterEditAggregate::databaseSelection() {
    return "\"id\", \"externalId\", \"internalUuid\", \"lastEditedDate\", \"lastMetadataSyncDate\", \"changeTag\", "
           "\"locationId\", \"masterPath\", \"fsFolderID\", \"referenced\", \"captureDateRereadPending\"";
}

LastMasterEditAggregate LastMasterEditAggregate::decode(const Row& row) {
    LastMasterEditAggregate e;
    e.id = row.get<std::optional<std::int64_t>>(std::size_t(0));
    e.externalId = row.get<std::string>(std::size_t(1));
    e.internalUuid = row.get<std::optional<std::string>>(std::size_t(2));
    e.lastEditedDate = row.get<std::optional<Platform::Date>>(std::size_t(3));
    e.lastMetadataSyncDate = row.get<std::optional<Platform::Date>>(std::size_t(4));
    e.changeTag = row.get<std::optional<std::int64_t>>(std::size_t(5));
    e.locationId = row.get<std::optional<std::int64_t>>(std::size_t(6));
    e.masterPath = row.get<std::optional<std::string>>(std::size_t(7));
    e.fsFolderId = row.get<std::optional<std::int64_t>>(std::size_t(8));
    if (auto referenced = row.get<std::optional<std::int64_t>>(std::size_t(9)))
        e.referenced = *referenced != 0;
    // Null and values other than 1 and 2 leave the member at its default.
    auto reread = row.get<std::optional<std::int64_t>>(std::size_t(10));
    if (reread == 1)
        e.captureDateReread = Master::CaptureDateReread::pending;
    else if (reread == 2)
        e.captureDateReread = Master::CaptureDateReread::failed;
    return e;
}

// Without an editable part just the external id is set. The full path is taken directly from the
// catalog, whereas a recorded master derives it from its location.
LastMasterEditAggregate LastMasterEditAggregate::fromCatalog(const CatalogMasterEditState& master) {
    LastMasterEditAggregate e;
    e.externalId = master.externalId;
    if (master.editable) {
        e.lastEditedDate = master.editable->lastEditedDate;
        e.lastMetadataSyncDate = master.editable->lastMetadataSyncDate;
        e.changeTag = master.editable->changeTag;
        e.fullPath = master.editable->fullPath;
        e.referenced = master.editable->referenced;
    }
    return e;
}

// Without a location, or with one that has no volume, the master path is used as it stands.
// Otherwise the location turns it into a full path.
void LastMasterEditAggregate::fillFullPath(const std::optional<Persistence::PathLocationInfo>& location) {
    if (!location || !location->volume) {
        fullPath = masterPath;
        return;
    }
    fullPath = location->fullPath(masterPath);
}

// Called on the catalog side, with the recorded master as argument. A referenced master that has a
// path but no recorded folder counts as changed, even if the paths agree. With one path missing
// the answer is yes; with both missing it is no.
bool LastMasterEditAggregate::hasPathChanged(const LastMasterEditAggregate& recorded) const {
    if (referenced.value_or(false) && !recorded.fsFolderId && fullPath)
        return true;
    if (!fullPath || !recorded.fullPath)
        return fullPath.has_value() != recorded.fullPath.has_value();
    // Compares normalized forms, so "/p/x/../a.jpg" and "/p/a.jpg" are the same path.
    return standardized(*fullPath) != standardized(*recorded.fullPath);
}

bool LastMasterEditAggregate::hasVersionChanged(const CatalogVersionEdit& version) const {
    auto it = lastRepresentationsEdits.find(version.externalId);
    // A version with no recorded edit is new, and so counts as changed.
    if (it == lastRepresentationsEdits.end())
        return true;
    return !(it->second == LastRepresentationEditAggregate::fromCatalog(version));
}

// Called on the recorded master; the first difference found settles it. The path needs its own
// check because equality ignores it. Versions are looked up from the catalog's side, so one that
// was recorded but is absent from the list does not by itself cause processing. Two empty folder
// ids count as equal.
bool LastMasterEditAggregate::needsProcessing(const CatalogMasterEditState& catalogMaster,
                                              const std::vector<CatalogVersionEdit>& versions,
                                              std::optional<std::int64_t> targetFolderId) const {
    auto built = fromCatalog(catalogMaster);
    if (targetFolderId != fsFolderId)
        return true;
    if (!(built == *this))
        return true;
    if (built.hasPathChanged(*this))
        return true;
    for (const auto& version : versions)
        if (hasVersionChanged(version))
            return true;
    return false;
}

// Covers neither paths nor folder nor representations, so equal masters may still need processing;
// needsProcessing checks those separately.
bool operator==(const LastMasterEditAggregate& a, const LastMasterEditAggregate& b) {
    return a.externalId == b.externalId && Persistence::sameEditDate(a.lastEditedDate, b.lastEditedDate) &&
           Persistence::sameEditDate(a.lastMetadataSyncDate, b.lastMetadataSyncDate) && a.changeTag == b.changeTag;
}

// Copies just the masters named in the set and keeps the source id. Names without a recorded edit
// are passed over, and an empty set gives no masters.
Persistence::LastSourceEdit LastSourceEditAggregate::lastSourceEdit(const std::set<std::string>& restrictedTo) const {
    Persistence::LastSourceEdit edit(sourceId);
    for (const auto& [externalId, master] : mastersEdits)
        if (restrictedTo.count(externalId))
            edit.mastersEdits.emplace(externalId, master);
    return edit;
}

namespace {

// An empty optional leaves its key out instead of writing null; optionalKey reads both forms back
// as empty.
template <typename T> void putIfPresent(Platform::JSON& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

template <typename T> std::optional<T> optionalKey(const Platform::JSON& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->template get<T>();
}

} // namespace

void to_json(Platform::JSON& j, const LastRepresentationEditAggregate& e) {
    j = Platform::JSON::object();
    putIfPresent(j, "id", e.id);
    putIfPresent(j, "internalUuid", e.internalUuid);
    j["externalId"] = e.externalId;
    putIfPresent(j, "lastEditedDate", e.lastEditedDate);
    putIfPresent(j, "lastMetadataSyncDate", e.lastMetadataSyncDate);
    putIfPresent(j, "changeTag", e.changeTag);
    j["masterExternalId"] = e.masterExternalId;
}

// The two external ids are required: at throws when a key is absent, while the optional fields
// merely stay empty.
void from_json(const Platform::JSON& j, LastRepresentationEditAggregate& e) {
    e.id = optionalKey<std::int64_t>(j, "id");
    e.internalUuid = optionalKey<std::string>(j, "internalUuid");
    e.externalId = j.at("externalId").get<std::string>();
    e.lastEditedDate = optionalKey<Platform::Date>(j, "lastEditedDate");
    e.lastMetadataSyncDate = optionalKey<Platform::Date>(j, "lastMetadataSyncDate");
    e.changeTag = optionalKey<std::int64_t>(j, "changeTag");
    e.masterExternalId = j.at("masterExternalId").get<std::string>();
}

void to_json(Platform::JSON& j, const LastMasterEditAggregate& e) {
    j = Platform::JSON::object();
    putIfPresent(j, "id", e.id);
    putIfPresent(j, "internalUuid", e.internalUuid);
    j["externalId"] = e.externalId;
    putIfPresent(j, "lastEditedDate", e.lastEditedDate);
    putIfPresent(j, "lastMetadataSyncDate", e.lastMetadataSyncDate);
    putIfPresent(j, "changeTag", e.changeTag);
    putIfPresent(j, "locationId", e.locationId);
    putIfPresent(j, "masterPath", e.masterPath);
    putIfPresent(j, "fullPath", e.fullPath);
    putIfPresent(j, "fsFolderId", e.fsFolderId);
    putIfPresent(j, "referenced", e.referenced);
    j["lastRepresentationsEdits"] = e.lastRepresentationsEdits;
    // Stored as the enum's number, so pending must remain 1 and failed 2 for from_json to restore
    // them.
    j["captureDateReread"] = static_cast<int>(e.captureDateReread);
}

void from_json(const Platform::JSON& j, LastMasterEditAggregate& e) {
    e.id = optionalKey<std::int64_t>(j, "id");
    e.internalUuid = optionalKey<std::string>(j, "internalUuid");
    e.externalId = j.at("externalId").get<std::string>();
    e.lastEditedDate = optionalKey<Platform::Date>(j, "lastEditedDate");
    e.lastMetadataSyncDate = optionalKey<Platform::Date>(j, "lastMetadataSyncDate");
    e.changeTag = optionalKey<std::int64_t>(j, "changeTag");
    e.locationId = optionalKey<std::int64_t>(j, "locationId");
    e.masterPath = optionalKey<std::string>(j, "masterPath");
    e.fullPath = optionalKey<std::string>(j, "fullPath");
    e.fsFolderId = optionalKey<std::int64_t>(j, "fsFolderId");
    e.referenced = optionalKey<bool>(j, "referenced");
    e.lastRepresentationsEdits =
        j.at("lastRepresentationsEdits").get<std::map<std::string, LastRepresentationEditAggregate>>();
    // The key itself is required, but an unknown number is accepted and read as done.
    const auto raw = j.at("captureDateReread").get<std::int64_t>();
    e.captureDateReread = raw == 1   ? Persistence::Master::CaptureDateReread::pending
                          : raw == 2 ? Persistence::Master::CaptureDateReread::failed
                                     : Persistence::Master::CaptureDateReread::done;
}

void to_json(Platform::JSON& j, const LastSourceEditAggregate& e) {
    j = Platform::JSON::object();
    putIfPresent(j, "sourceId", e.sourceId);
    j["mastersEdits"] = e.mastersEdits;
}

void from_json(const Platform::JSON& j, LastSourceEditAggregate& e) {
    e.sourceId = optionalKey<std::int64_t>(j, "sourceId");
    e.mastersEdits = j.at("mastersEdits").get<std::map<std::string, Persistence::LastMasterEdit>>();
}

} // namespace SourceIngestion
