#include "SourceIngestion/Shared/Infrastructure/LastMasterEditAggregate.h"

#include <chrono>
#include <filesystem>

namespace SourceIngestion {

using CorePersistence::Row;
using Persistence::Master;

namespace {

bool sameSecond(const std::optional<Platform::Date>& a, const std::optional<Platform::Date>& b) {
    if (!a || !b)
        return !a && !b;
    return std::chrono::floor<std::chrono::seconds>(*a) == std::chrono::floor<std::chrono::seconds>(*b);
}

// "." and ".." resolved lexically; symbolic links are left alone.
std::string standardized(const std::string& path) {
    auto normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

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

bool operator==(const LastRepresentationEditAggregate& a, const LastRepresentationEditAggregate& b) {
    return a.externalId == b.externalId && a.masterExternalId == b.masterExternalId &&
           sameSecond(a.lastEditedDate, b.lastEditedDate) &&
           sameSecond(a.lastMetadataSyncDate, b.lastMetadataSyncDate) && a.changeTag == b.changeTag;
}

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
    auto reread = row.get<std::optional<std::int64_t>>(std::size_t(10));
    if (reread == 1)
        e.captureDateReread = Master::CaptureDateReread::pending;
    else if (reread == 2)
        e.captureDateReread = Master::CaptureDateReread::failed;
    return e;
}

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

void LastMasterEditAggregate::fillFullPath(const std::optional<Persistence::PathLocationInfo>& location) {
    if (!location || !location->volume) {
        fullPath = masterPath;
        return;
    }
    fullPath = location->fullPath(masterPath);
}

bool LastMasterEditAggregate::hasPathChanged(const LastMasterEditAggregate& recorded) const {
    if (referenced.value_or(false) && !recorded.fsFolderId && fullPath)
        return true;
    if (!fullPath || !recorded.fullPath)
        return fullPath.has_value() != recorded.fullPath.has_value();
    return standardized(*fullPath) != standardized(*recorded.fullPath);
}

bool LastMasterEditAggregate::hasVersionChanged(const CatalogVersionEdit& version) const {
    auto it = lastRepresentationsEdits.find(version.externalId);
    if (it == lastRepresentationsEdits.end())
        return true;
    return !(it->second == LastRepresentationEditAggregate::fromCatalog(version));
}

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

bool operator==(const LastMasterEditAggregate& a, const LastMasterEditAggregate& b) {
    return a.externalId == b.externalId && sameSecond(a.lastEditedDate, b.lastEditedDate) &&
           sameSecond(a.lastMetadataSyncDate, b.lastMetadataSyncDate) && a.changeTag == b.changeTag;
}

} // namespace SourceIngestion
