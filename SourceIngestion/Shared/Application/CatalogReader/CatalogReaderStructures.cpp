#include <algorithm>

#include "CatalogKit/Catalogs/CatalogKeywords.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Shared/Application/CatalogReader/ApertureRootItems.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

namespace SourceIngestion {

using namespace CatalogKit;

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string deepestCommonFolder(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        return paths.front();
    std::vector<std::vector<std::string>> split;
    std::size_t shortest = SIZE_MAX;
    for (auto& path : paths) {
        split.push_back(components(path));
        shortest = std::min(shortest, split.back().size());
    }
    shortest = std::min<std::size_t>(shortest, 3000);
    std::vector<std::string> common;
    for (std::size_t i = 0; i < shortest; ++i) {
        const auto& part = split.front()[i];
        if (!std::all_of(split.begin(), split.end(), [&](auto& p) { return p[i] == part; }))
            break;
        common.push_back(part);
    }
    std::string joined;
    for (std::size_t i = 0; i < common.size(); ++i)
        joined += (i ? "/" : "") + common[i];
    bool absolute = !paths.front().empty() && paths.front().front() == '/';
    return absolute ? "/" + joined : joined;
}

bool isApertureLibrary(const CatalogType& type) {
    return type == CatalogType::aperture() || type == CatalogType::migratedAperture();
}

} // namespace

std::vector<std::string> commonRootFolders(const std::vector<std::string>& rootFolders,
                                           const std::function<std::string(const std::string&)>& volumeKey) {
    std::map<std::string, std::vector<std::string>> groups;
    for (auto& folder : rootFolders) {
        auto path = withoutTrailingSlashes(folder);
        auto& kept = groups[volumeKey(path)];
        if (std::any_of(kept.begin(), kept.end(), [&](auto& k) { return path.starts_with(k); }))
            continue;
        auto deeper = std::find_if(kept.begin(), kept.end(), [&](auto& k) { return k.starts_with(path); });
        if (deeper != kept.end())
            kept.erase(deeper);
        kept.push_back(path);
    }
    std::vector<std::string> out;
    for (auto& [key, paths] : groups)
        if (!paths.empty())
            out.push_back(deepestCommonFolder(paths));
    return out;
}

void CatalogReader::loadStructures() {
    loadAlbums();
    loadFolders();
    loadProjects();
}

void CatalogReader::loadAlbums() {
    auto withAlbums = std::dynamic_pointer_cast<HasAlbums>(helper_);
    if (!withAlbums) {
        logger_->warning("Catalog has no albums");
        return;
    }
    auto albums = withAlbums->albums();
    if (isApertureLibrary(helper_->getCatalogType()))
        albums.push_back(apertureRootAlbum());
    sharedStorage_.setAlbums(albums);
}

void CatalogReader::loadFolders() {
    if (helper_->getCatalogType().isFolderBased())
        return;
    auto withFolders = std::dynamic_pointer_cast<HasOrganizationFolders>(helper_);
    if (!withFolders) {
        logger_->warning("Catalog has no folders");
        return;
    }
    sharedStorage_.setOrganizationFolders(withFolders->organizationFolders());
}

void CatalogReader::loadProjects() {
    auto withProjects = std::dynamic_pointer_cast<HasProjects>(helper_);
    if (!withProjects) {
        logger_->warning("Catalog has no projects");
        return;
    }
    auto projects = withProjects->projects();
    if (isApertureLibrary(helper_->getCatalogType()))
        projects.push_back(apertureRootProject());
    sharedStorage_.setProjects(projects);
}

void CatalogReader::loadFaces() {
    auto withFaces = std::dynamic_pointer_cast<HasFaces>(helper_);
    if (!withFaces) {
        logger_->warning("Catalog has no faces");
        return;
    }
    std::vector<FaceDefinitionPtr> faces;
    try {
        faces = withFaces->faces();
    } catch (const std::exception&) {
        logger_->warning("Could not load catalog faces");
    }
    sharedStorage_.setFaces(faces);
}

void CatalogReader::loadKeywords() {
    auto withKeywords = std::dynamic_pointer_cast<HasKeywords>(helper_);
    if (!withKeywords) {
        logger_->warning("Catalog has no keywords");
        return;
    }
    if (auto manager = withKeywords->keywordManager())
        sharedStorage_.setKeywords(manager->allKeywords());
}

std::vector<std::string> CatalogReader::getRootFolderPaths() const {
    std::vector<std::string> roots;
    auto addUnique = [&](const std::vector<MasterRootFolder>& folders) {
        for (auto& folder : folders)
            if (std::find(roots.begin(), roots.end(), folder.path) == roots.end())
                roots.push_back(folder.path);
    };
    addUnique(versionsHelper_->masterRootFolders());
    if (auto videos = std::dynamic_pointer_cast<HasVideos>(helper_))
        addUnique(videos->videoRootFolders());
    auto paths = commonRootFolders(roots, [&](const std::string& path) {
        auto volume = volumeOfPath_(std::filesystem::path(path));
        return volume ? volume->volumeURL().string() : std::string();
    });
    if (paths.empty() && helper_->getCatalogType() == CatalogType::fileSystem())
        return {helper_->getCatalogURL().string()};
    return paths;
}

std::vector<ProjectDefinitionPtr> CatalogReader::getProjects(const MasterMediaDefinition& forMaster) const {
    auto name = forMaster.projectName();
    std::vector<ProjectDefinitionPtr> out;
    if (!name)
        return out;
    for (auto& project : sharedStorage_.projects())
        if (project->name() == *name)
            out.push_back(project);
    return out;
}

std::vector<AlbumDefinitionPtr> CatalogReader::getAlbums(const std::string& containingVersionId) const {
    std::vector<AlbumDefinitionPtr> out;
    for (auto& album : sharedStorage_.albums())
        if (album->versionsUuids().contains(containingVersionId))
            out.push_back(album);
    return out;
}

std::vector<std::shared_ptr<const Organizable>>
CatalogReader::getOrganizables(const MasterMediaDefinition& forMaster, const VersionMediaDefinition& version) const {
    std::vector<std::shared_ptr<const Organizable>> out;
    for (auto& project : getProjects(forMaster))
        out.push_back(project);
    for (auto& album : getAlbums(version.uuid()))
        out.push_back(album);
    return out;
}

std::vector<CatalogKeyword> CatalogReader::getKeywords(const VersionMediaDefinition& forVersion) const {
    auto withKeywords = std::dynamic_pointer_cast<HasKeywords>(helper_);
    if (!withKeywords)
        return {};
    auto master = versionsHelper_->master(forVersion.masterUuid());
    auto found = withKeywords->keywords(master.get());
    return found ? *found : std::vector<CatalogKeyword>{};
}

std::vector<FaceDefinitionPtr> CatalogReader::getFaces() const {
    auto withFaces = std::dynamic_pointer_cast<HasFaces>(helper_);
    if (!withFaces)
        return {};
    try {
        return withFaces->faces();
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<DetectedFacePtr> CatalogReader::getDetectedFaces(const MasterMediaDefinition& forMaster,
                                                             const VersionMediaDefinition& forVersion) const {
    try {
        auto inMasters = std::dynamic_pointer_cast<HasFacesInMasters>(helper_);
        auto photo = dynamic_cast<const MasterDefinition*>(&forMaster);
        if (inMasters && photo)
            return inMasters->detectedFaces(*photo);
        auto inVersions = std::dynamic_pointer_cast<HasFacesInVersions>(helper_);
        auto version = dynamic_cast<const VersionDefinition*>(&forVersion);
        if (inVersions && version)
            return inVersions->detectedFaces(*version);
    } catch (const std::exception&) {
    }
    return {};
}

std::vector<FaceDefinitionPtr> CatalogReader::getFaces(const std::vector<std::string>& forDetectedFacesIds) const {
    auto withFaces = std::dynamic_pointer_cast<HasFaces>(helper_);
    if (!withFaces)
        return {};
    std::vector<FaceDefinitionPtr> out;
    std::set<std::string> kept;
    for (auto& id : forDetectedFacesIds) {
        auto face = withFaces->face(id);
        if (face && kept.insert(face->uuid()).second)
            out.push_back(face);
    }
    return out;
}

} // namespace SourceIngestion
