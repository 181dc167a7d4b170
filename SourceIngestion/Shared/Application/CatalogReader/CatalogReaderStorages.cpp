#include <algorithm>

#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

namespace SourceIngestion {

using namespace CatalogKit;

namespace {

std::string pathOf(const CatalogVolume& volume) { return volume.volumeURL().string(); }

template <typename Map> auto valuesOf(const Map& map) {
    std::vector<typename Map::mapped_type> out;
    out.reserve(map.size());
    for (auto& [key, value] : map)
        out.push_back(value);
    return out;
}

template <typename Map, typename List> void insertByUuid(Map& map, const List& items) {
    for (auto& item : items)
        if (item)
            map[item->uuid()] = item;
}

} // namespace

void CatalogReader::SharedStorage::setMaster(const MasterMediaDefinitionPtr& master) {
    if (!master)
        return;
    std::lock_guard lock(mutex_);
    mastersById_[master->uuid()] = master;
}

MasterMediaDefinitionPtr CatalogReader::SharedStorage::master(const std::string& withId) const {
    std::lock_guard lock(mutex_);
    auto found = mastersById_.find(withId);
    return found == mastersById_.end() ? nullptr : found->second;
}

void CatalogReader::SharedStorage::setVersions(std::vector<std::shared_ptr<const VersionMediaDefinition>> versions,
                                               const std::string& forMaster) {
    std::lock_guard lock(mutex_);
    versionsByMasterId_[forMaster] = std::move(versions);
}

std::optional<std::vector<std::shared_ptr<const VersionMediaDefinition>>>
CatalogReader::SharedStorage::versions(const std::string& forMaster) const {
    std::lock_guard lock(mutex_);
    auto found = versionsByMasterId_.find(forMaster);
    if (found == versionsByMasterId_.end())
        return std::nullopt;
    return found->second;
}

void CatalogReader::SharedStorage::removeMaster(const std::string& withId) {
    std::lock_guard lock(mutex_);
    mastersById_.erase(withId);
    versionsByMasterId_.erase(withId);
}

std::size_t CatalogReader::SharedStorage::masterCount() const {
    std::lock_guard lock(mutex_);
    return mastersById_.size();
}

void CatalogReader::SharedStorage::setAlbums(const std::vector<AlbumDefinitionPtr>& albums) {
    std::lock_guard lock(mutex_);
    insertByUuid(albumsById_, albums);
}
void CatalogReader::SharedStorage::setProjects(const std::vector<ProjectDefinitionPtr>& projects) {
    std::lock_guard lock(mutex_);
    insertByUuid(projectsById_, projects);
}
void CatalogReader::SharedStorage::setOrganizationFolders(const std::vector<OrganizationFolderPtr>& folders) {
    std::lock_guard lock(mutex_);
    insertByUuid(organizationFoldersById_, folders);
}
void CatalogReader::SharedStorage::setFaces(const std::vector<FaceDefinitionPtr>& faces) {
    std::lock_guard lock(mutex_);
    insertByUuid(facesById_, faces);
}
void CatalogReader::SharedStorage::setKeywords(const CatalogKeywordSet& keywords) {
    std::lock_guard lock(mutex_);
    for (auto& keyword : keywords)
        keywordsById_[keyword.uuid()] = keyword;
}

std::vector<AlbumDefinitionPtr> CatalogReader::SharedStorage::albums() const {
    std::lock_guard lock(mutex_);
    return valuesOf(albumsById_);
}
std::vector<ProjectDefinitionPtr> CatalogReader::SharedStorage::projects() const {
    std::lock_guard lock(mutex_);
    return valuesOf(projectsById_);
}
std::vector<OrganizationFolderPtr> CatalogReader::SharedStorage::organizationFolders() const {
    std::lock_guard lock(mutex_);
    return valuesOf(organizationFoldersById_);
}
std::vector<FaceDefinitionPtr> CatalogReader::SharedStorage::faces() const {
    std::lock_guard lock(mutex_);
    return valuesOf(facesById_);
}
std::vector<CatalogKeyword> CatalogReader::SharedStorage::keywords() const {
    std::lock_guard lock(mutex_);
    return valuesOf(keywordsById_);
}

std::vector<std::shared_ptr<const Organizable>> CatalogReader::SharedStorage::organizables() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const Organizable>> out;
    for (auto& [uuid, album] : albumsById_)
        out.push_back(album);
    for (auto& [uuid, project] : projectsById_)
        out.push_back(project);
    for (auto& [uuid, folder] : organizationFoldersById_)
        out.push_back(folder);
    return out;
}

std::optional<CatalogVolume> CatalogReader::VolumeStorage::rootFilesVolume() const {
    std::lock_guard lock(mutex_);
    return rootFilesVolume_;
}

std::vector<CatalogVolume> CatalogReader::VolumeStorage::allMastersFilesVolumes() const {
    std::lock_guard lock(mutex_);
    return valuesOf(mastersFilesVolumesByVolumePath_);
}

std::vector<CatalogVolume> CatalogReader::VolumeStorage::sortedFilesVolumes() const {
    std::lock_guard lock(mutex_);
    std::vector<CatalogVolume> out;
    for (auto& path : sortedMastersFilesVolumesPaths_) {
        if (rootFilesVolume_ && pathOf(*rootFilesVolume_) == path) {
            out.push_back(*rootFilesVolume_);
        } else if (auto found = mastersFilesVolumesByVolumePath_.find(path);
                   found != mastersFilesVolumesByVolumePath_.end()) {
            out.push_back(found->second);
        }
    }
    return out;
}

std::optional<CatalogVolume> CatalogReader::VolumeStorage::mastersFilesVolume(const std::string& forVolumePath) const {
    std::lock_guard lock(mutex_);
    auto found = mastersFilesVolumesByVolumePath_.find(forVolumePath);
    if (found == mastersFilesVolumesByVolumePath_.end())
        return std::nullopt;
    return found->second;
}

std::optional<CatalogVolume> CatalogReader::VolumeStorage::filesVolume(const std::string& forMasterPath) const {
    std::lock_guard lock(mutex_);
    auto found = filesVolumesByMasterPath_.find(forMasterPath);
    if (found == filesVolumesByMasterPath_.end())
        return std::nullopt;
    return found->second;
}

std::optional<CatalogVolume> CatalogReader::VolumeStorage::containingFilesVolume(const std::string& ofPath) const {
    for (auto& volume : sortedFilesVolumes())
        if (ofPath.find(pathOf(volume)) != std::string::npos)
            return volume;
    return std::nullopt;
}

void CatalogReader::VolumeStorage::setRootFilesVolume(std::optional<CatalogVolume> volume) {
    std::lock_guard lock(mutex_);
    rootFilesVolume_ = std::move(volume);
    updateSortedPaths();
}

void CatalogReader::VolumeStorage::addMastersFilesVolume(const CatalogVolume& volume) {
    std::lock_guard lock(mutex_);
    mastersFilesVolumesByVolumePath_.insert_or_assign(pathOf(volume), volume);
    updateSortedPaths();
}

void CatalogReader::VolumeStorage::setFilesVolume(const CatalogVolume& volume, const std::string& forMasterPath) {
    std::lock_guard lock(mutex_);
    filesVolumesByMasterPath_.insert_or_assign(forMasterPath, volume);
}

void CatalogReader::VolumeStorage::setMastersFilesVolumes(const std::vector<CatalogVolume>& volumes) {
    std::lock_guard lock(mutex_);
    mastersFilesVolumesByVolumePath_.clear();
    for (auto& volume : volumes)
        mastersFilesVolumesByVolumePath_.insert_or_assign(pathOf(volume), volume);
    updateSortedPaths();
}

std::vector<std::string> CatalogReader::VolumeStorage::sortedPaths() const {
    std::lock_guard lock(mutex_);
    return sortedMastersFilesVolumesPaths_;
}

// Descending, so that a deeper path comes before any path that is its prefix.
void CatalogReader::VolumeStorage::updateSortedPaths() {
    std::vector<std::string> paths;
    if (rootFilesVolume_)
        paths.push_back(pathOf(*rootFilesVolume_));
    for (auto& [path, volume] : mastersFilesVolumesByVolumePath_)
        paths.push_back(path);
    std::sort(paths.begin(), paths.end(), std::greater<>());
    sortedMastersFilesVolumesPaths_ = std::move(paths);
}

} // namespace SourceIngestion
