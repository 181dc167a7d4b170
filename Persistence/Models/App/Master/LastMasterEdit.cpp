#include "Persistence/Models/App/Master/LastMasterEdit.h"

#include <chrono>

namespace Persistence {

using CorePersistence::Row;

bool sameEditDate(const std::optional<Platform::Date>& a, const std::optional<Platform::Date>& b) {
    if (!a || !b)
        return !a && !b;
    // Stored dates keep milliseconds, rounded: a file time half a millisecond
    // below a whole second is stored in the next second, so the catalog's date
    // is taken as it would be stored before its second is compared.
    auto second = [](Platform::Date d) {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::round<std::chrono::milliseconds>(d));
    };
    return second(*a) == second(*b);
}

bool operator==(const LastRepresentationEdit& a, const LastRepresentationEdit& b) {
    return a.externalId == b.externalId && a.masterExternalId == b.masterExternalId &&
           sameEditDate(a.lastEditedDate, b.lastEditedDate) &&
           sameEditDate(a.lastMetadataSyncDate, b.lastMetadataSyncDate) && a.changeTag == b.changeTag;
}

bool operator==(const LastMasterEdit& a, const LastMasterEdit& b) {
    return a.externalId == b.externalId && sameEditDate(a.lastEditedDate, b.lastEditedDate) &&
           sameEditDate(a.lastMetadataSyncDate, b.lastMetadataSyncDate) && a.changeTag == b.changeTag;
}

std::string LastMasterEdit::databaseSelection() {
    return "\"id\", \"externalId\", \"lastEditedDate\", \"lastMetadataSyncDate\", \"changeTag\", "
           "\"locationId\", "
           "\"masterPath\"";
}

LastMasterEdit LastMasterEdit::decode(const Row& row) {
    using I = IndexesColumns;
    LastMasterEdit e;
    e.id = row.get<std::optional<std::int64_t>>(I::id);
    e.externalId = row.get<std::string>(I::externalId);
    e.lastEditedDate = row.get<std::optional<Platform::Date>>(I::lastEditedDate);
    e.lastMetadataSyncDate = row.get<std::optional<Platform::Date>>(I::lastMetadataSyncDate);
    e.changeTag = row.get<std::optional<std::int64_t>>(I::changeTag);
    e.locationId = row.get<std::optional<std::int64_t>>(I::locationId);
    e.masterPath = row.get<std::optional<std::string>>(I::masterPath);
    return e;
}

namespace {

template <typename T> void putIfPresent(Platform::JSON& j, const char* key, const std::optional<T>& v) {
    if (v)
        j[key] = *v;
}

template <typename T> std::optional<T> optionalKey(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<T>();
}

} // namespace

void to_json(Platform::JSON& j, const LastRepresentationEdit& e) {
    j = Platform::JSON::object();
    putIfPresent(j, "id", e.id);
    j["externalId"] = e.externalId;
    putIfPresent(j, "lastEditedDate", e.lastEditedDate);
    putIfPresent(j, "lastMetadataSyncDate", e.lastMetadataSyncDate);
    putIfPresent(j, "changeTag", e.changeTag);
    j["masterExternalId"] = e.masterExternalId;
}

void from_json(const Platform::JSON& j, LastRepresentationEdit& e) {
    e.id = optionalKey<std::int64_t>(j, "id");
    e.externalId = j.at("externalId").get<std::string>();
    e.lastEditedDate = optionalKey<Platform::Date>(j, "lastEditedDate");
    e.lastMetadataSyncDate = optionalKey<Platform::Date>(j, "lastMetadataSyncDate");
    e.changeTag = optionalKey<std::int64_t>(j, "changeTag");
    e.masterExternalId = j.at("masterExternalId").get<std::string>();
}

void to_json(Platform::JSON& j, const LastMasterEdit& e) {
    j = Platform::JSON::object();
    putIfPresent(j, "id", e.id);
    j["externalId"] = e.externalId;
    putIfPresent(j, "lastEditedDate", e.lastEditedDate);
    putIfPresent(j, "lastMetadataSyncDate", e.lastMetadataSyncDate);
    putIfPresent(j, "changeTag", e.changeTag);
    putIfPresent(j, "locationId", e.locationId);
    putIfPresent(j, "masterPath", e.masterPath);
    putIfPresent(j, "fullPath", e.fullPath);
    j["lastRepresentationsEdits"] = e.lastRepresentationsEdits;
}

void from_json(const Platform::JSON& j, LastMasterEdit& e) {
    e.id = optionalKey<std::int64_t>(j, "id");
    e.externalId = j.at("externalId").get<std::string>();
    e.lastEditedDate = optionalKey<Platform::Date>(j, "lastEditedDate");
    e.lastMetadataSyncDate = optionalKey<Platform::Date>(j, "lastMetadataSyncDate");
    e.changeTag = optionalKey<std::int64_t>(j, "changeTag");
    e.locationId = optionalKey<std::int64_t>(j, "locationId");
    e.masterPath = optionalKey<std::string>(j, "masterPath");
    e.fullPath = optionalKey<std::string>(j, "fullPath");
    e.lastRepresentationsEdits =
        j.at("lastRepresentationsEdits").get<std::map<std::string, LastRepresentationEdit>>();
}

} // namespace Persistence
