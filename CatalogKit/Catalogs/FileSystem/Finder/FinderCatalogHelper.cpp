#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"

#include <algorithm>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> extensionOf(const fs::path& url) {
    auto ext = url.extension().string();
    if (ext.size() < 2)
        return std::nullopt;
    return ext.substr(1);
}

std::optional<SideCarType> sideCarTypeByExtension(const fs::path& url) { return SideCarTypes::ofPath(url); }

std::string pathWithoutExtension(const fs::path& url) {
    fs::path stem = url;
    stem.replace_extension();
    return stem.string();
}

ImageType imageTypeOf(const fs::path& url) { return ImageTypes::fromFileExtension(extensionOf(url)); }

std::optional<Core::URLResourceValues> readFromDisk(const fs::path& url) {
    return Core::readResourceValues(url, Core::RecursiveFoldersScanner::extendedResourceKeys());
}

// Forwards the configuration's stop-recursion answer; yes without a validator.
class SequenceAwareRecursionDelegate : public Core::RecursiveFoldersScannerDelegate {
public:
    explicit SequenceAwareRecursionDelegate(std::shared_ptr<Core::RecursiveFoldersScannerDelegate> wrapped)
        : wrapped_(std::move(wrapped)) {}
    bool shouldDescend(const fs::path& folder) override { return !wrapped_ || wrapped_->shouldDescend(folder); }

private:
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> wrapped_;
};

std::shared_ptr<Core::RecursiveFoldersScannerDelegate> stopRecursionValidator(const CatalogHelperConfiguration& c) {
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> last;
    for (const auto& option : c)
        if (option.kind() == CatalogHelperConfigurationOption::Kind::stopRecursionForFolders)
            last = option.validator();
    return last;
}

} // namespace

std::shared_ptr<FinderCatalogHelper> FinderCatalogHelper::make(const std::string& contentsAtPath,
                                                               const CatalogHelperConfiguration& configuration) {
    auto root = FSCatalogRoot::make(contentsAtPath, true);
    if (!root)
        return nullptr;
    const auto rootUrl = fs::weakly_canonical(fs::absolute(root->url)).lexically_normal();
    const auto values = readFromDisk(rootUrl);
    if (!values)
        return nullptr;
    const auto identity = nodeIdentity(*values);
    if (!identity)
        return nullptr;
    const auto now = std::chrono::system_clock::now();
    auto rootFolder = FinderFile::make(rootUrl.filename().string(), FinderFile::FileType::folder,
                                       identity->creationDate, identity->attributeModificationDate,
                                       identity->contentModificationDate, identity->nodeUuid, std::nullopt);
    FinderCatalogIntegrity integrity(std::move(rootFolder), rootUrl, now, now);
    const auto kind = fileSystemKind(root->url);
    const bool reusable = kind && CatalogKit::nodeUuidsCanBeReused(*kind);
    return std::shared_ptr<FinderCatalogHelper>(
        new FinderCatalogHelper(std::move(*root), configuration, std::move(integrity), reusable));
}

FinderCatalogHelper::FinderCatalogHelper(FSCatalogRoot root, const CatalogHelperConfiguration& configuration,
                                         FinderCatalogIntegrity integrity, bool nodeUuidsCanBeReused)
    : FSCatalogHelper(root.url, configuration), FSCatalogReader(root, configuration),
      readResourceValues(readFromDisk), _integrity(std::move(integrity)),
      nodeUuidsCanBeReused_(nodeUuidsCanBeReused) {
    _integrity.rootFolder.nodeUuidCanBeReused = nodeUuidsCanBeReused;
    _uuid = _integrity.rootFolder.uuid;
    _sideCarTypeToParse = SideCarTypes::typesToParse(configuration.backingArray);
    _hasSideCarFiltering = SideCarTypes::hasSideCarFiltering(configuration.backingArray);
    setMustWriteInNonRawFiles(MetadataSyncSwitches::inFileMetadataWriteEnabled());
}

void FinderCatalogHelper::resetLoadedState() {
    std::lock_guard lock(stateLock);
    _masters.clear();
    _organizationFolders.clear();
    _folderUuidByVersionUuid.clear();
    _masterFullyLoaded = false;
    _videoMasterFullyLoaded = false;
    _sideCarsByMediaPath.clear();
    contents_.unsupportedMediaUrls.clear();
    _sequenceFolderUrls.clear();
}

void FinderCatalogHelper::loadIntegritySnapshot(bool forPartialLoad) {
    auto delegate = integrityRepositoryDelegate.lock();
    if (!delegate) {
        _integritySnapshot.reset();
        return;
    }
    // A throw keeps the snapshot as it was.
    _integritySnapshot = delegate->loadIntegrity(_uuid, forPartialLoad);
}

void FinderCatalogHelper::saveIntegrity(std::optional<Platform::Date> syncDate) {
    if (auto delegate = integrityRepositoryDelegate.lock())
        delegate->storeIntegrity(_integrity, syncDate.value_or(std::chrono::system_clock::now()));
}

bool FinderCatalogHelper::load(CatalogLoadingHint hint) {
    resetLoadedState();
    loadIntegritySnapshot(false);
    const bool makesRecords = hint == CatalogLoadingHint::standard || hint == CatalogLoadingHint::migration;

    Core::RecursiveFoldersScanner walk(_integrity.rootFolderUrl, Core::RecursiveFoldersScanner::extendedResourceKeys(),
                                       std::make_shared<SequenceAwareRecursionDelegate>(
                                           stopRecursionValidator(configuration())));
    contents_.filesUrls.clear();
    contents_.unsupportedMediaUrls.clear();
    _sequenceFolderUrls.clear();
    walk.scan([this](const fs::path& url, const Core::URLResourceValues& values) { handleFile(url, values); },
              [this, makesRecords](const fs::path& url, const Core::URLResourceValues& values) {
                  resourceValuesByPath[url.string()] = values;
                  if (makesRecords)
                      processOrganizationFolder(url);
              });

    catalogKitLogger()->info("Finished scanning the folder {}\n   - files: {}\n   - folders: {}\n   - skipped "
                             "unsupported media: {}\n",
                             _url.string(), walk.files.size(), walk.folders.size(),
                             contents_.unsupportedMediaUrls.size());

    std::vector<fs::path> sideCars;
    for (const auto& url : contents_.filesUrls) {
        auto it = _sideCarsByMediaPath.find(pathWithoutExtension(url));
        if (it != _sideCarsByMediaPath.end())
            sideCars.insert(sideCars.end(), it->second.begin(), it->second.end());
    }
    for (const auto& sideCar : sideCars) {
        auto kind = sideCarTypeByExtension(sideCar);
        if (kind && _sideCarTypeToParse.contains(*kind))
            contents_.filesUrls.insert(sideCar);
    }
    contents_.foldersUrls = std::set<fs::path>(walk.folders.begin(), walk.folders.end());

    if (makesRecords)
        for (const auto& url : contents_.filesUrls)
            dispatch(url);
    _isRootScanned = true;
    return true;
}

void FinderCatalogHelper::handleFile(const fs::path& url, const Core::URLResourceValues& values) {
    resourceValuesByPath[url.string()] = values;
    if (values.isDirectory.value_or(false) && _sequenceFolderUrls.contains(url)) {
        contents_.filesUrls.insert(url);
        return;
    }
    if (auto kind = sideCarTypeByExtension(url); kind && _sideCarTypeToParse.contains(*kind)) {
        _sideCarsByMediaPath[sideCarIndexKey(url)].push_back(url);
        return;
    }
    if (imageTypeOf(url) != ImageType::Unknown || isSupportedVideo(url)) {
        contents_.filesUrls.insert(url);
        return;
    }
    if (isImageOrVideoPath(url.string())) {
        contents_.unsupportedMediaUrls.insert(url);
        catalogKitLogger()->debug("Skipping {}: unsupported video format", url.string());
    }
}

void FinderCatalogHelper::dispatch(const fs::path& url) {
    if (_sequenceFolderUrls.contains(url))
        return; // image sequences are not read as media by this reader
    if (const auto type = imageTypeOf(url); type != ImageType::Unknown)
        processImageFile(url, type);
}

std::optional<Core::URLResourceValues> FinderCatalogHelper::resourceValues(const fs::path& url) {
    if (auto it = resourceValuesByPath.find(url.string()); it != resourceValuesByPath.end())
        return it->second;
    auto values = readResourceValues(url);
    if (values)
        resourceValuesByPath[url.string()] = *values;
    return values;
}

std::optional<FinderFile> FinderCatalogHelper::makeNode(const fs::path& url, FinderFile::FileType type) {
    const auto values = resourceValues(url);
    if (!values)
        return std::nullopt;
    const auto parent = _integrity.folder(url.parent_path());
    // A file system without birth time still gives an identity: the
    // modification date stands in for the creation date.
    const auto identity = nodeIdentity(*values);
    if (!identity) {
        catalogKitLogger()->severe("Could not compute a file identifier for file at {}", Core::urlDescription(url));
        return std::nullopt;
    }
    std::optional<std::string> parentNodeUuid;
    if (parent)
        parentNodeUuid = parent->nodeUuid;
    return FinderFile::make(url.filename().string(), type, identity->creationDate,
                            identity->attributeModificationDate, identity->contentModificationDate,
                            identity->nodeUuid, parentNodeUuid, nodeUuidsCanBeReused_);
}

std::optional<FinderFile> FinderCatalogHelper::processIntegrityMediaFile(const fs::path& url) {
    if (_isRootScanned)
        if (auto known = _integrity.file(url))
            return known;
    auto node = makeNode(url, FinderFile::FileType::file);
    if (!node)
        return std::nullopt;
    if (auto existing = _integrity.fileMatching(*node))
        return existing;
    if (_integritySnapshot) {
        auto old = _integritySnapshot->fileMatching(*node);
        if (!old)
            old = _integritySnapshot->fileMatching(*node, _integrity.folder(url.parent_path()));
        if (old)
            node->uuid = old->uuid;
    }
    _integrity.addFile(*node);
    return node;
}

std::optional<FinderFile> FinderCatalogHelper::processIntegrityFolderFile(const fs::path& url) {
    if (_isRootScanned || url.lexically_normal() == _integrity.rootFolderUrl)
        if (auto known = _integrity.folder(url))
            return known;
    auto node = makeNode(url, FinderFile::FileType::folder);
    if (!node)
        return std::nullopt;
    if (_integritySnapshot)
        if (auto old = _integritySnapshot->folder(std::optional<FinderFile>(*node)))
            node->uuid = old->uuid;
    _integrity.addFolder(*node);
    return node;
}

void FinderCatalogHelper::processImageFile(const fs::path& url, ImageType fileFormat) {
    std::vector<fs::path> sideCars;
    if (auto it = _sideCarsByMediaPath.find(pathWithoutExtension(url)); it != _sideCarsByMediaPath.end())
        sideCars = it->second;
    std::optional<Platform::Date> latestSideCarDate;
    for (const auto& sideCar : sideCars) {
        auto kind = sideCarTypeByExtension(sideCar);
        if (!kind || !_sideCarTypeToParse.contains(*kind))
            continue;
        auto record = processIntegrityMediaFile(sideCar);
        if (!record)
            continue;
        if (!latestSideCarDate || record->contentModificationDate > *latestSideCarDate)
            latestSideCarDate = record->contentModificationDate;
    }
    const auto record = processIntegrityMediaFile(url);
    if (!record) {
        catalogKitLogger()->severe("Could not compute file at {}", Core::urlDescription(url));
        return;
    }
    FinderMasterDefinition master;
    master.uuid = record->uuid;
    master.nodeUuid = record->nodeUuid;
    master.url = url;
    master.lastEditedDate = record->contentModificationDate;
    master.isTrulyRaw = ImageTypes::isRawFile(url.string());
    master.fileFormat = fileFormat;
    master.lastMetadataSyncDate = latestSideCarDate.value_or(record->attributeModificationDate);
    master.changeTag = static_cast<std::int64_t>(sideCars.size());
    master.sideCars = std::move(sideCars);
    std::lock_guard lock(stateLock);
    _masters[master.uuid] = std::move(master);
}

void FinderCatalogHelper::processOrganizationFolder(const fs::path& url) {
    const auto record = processIntegrityFolderFile(url);
    if (!record) {
        catalogKitLogger()->severe("Could not compute folder at {}", Core::urlDescription(url));
        return;
    }
    const auto parent = _integrity.folder(url.parent_path());
    FinderOrganizationFolder folder;
    folder.uuid = record->uuid;
    folder.nodeUuid = record->nodeUuid;
    folder.name = record->name;
    folder.parentUuid = parent ? parent->uuid : std::string();
    folder.url = url;
    std::lock_guard lock(stateLock);
    _organizationFolders[folder.uuid] = std::move(folder);
}

std::set<std::string> FinderCatalogHelper::masterFolders() const {
    std::lock_guard lock(stateLock);
    std::set<std::string> folders;
    for (const auto& [uuid, master] : _masters)
        folders.insert(master.url.parent_path().string());
    return folders;
}

std::vector<std::string> FinderCatalogHelper::masterFolderPaths(const std::string& root) const {
    const auto rootPath = fs::path(root).lexically_normal();
    std::vector<fs::path> rootParts(rootPath.begin(), rootPath.end());
    // "/Photos/" normalises to a trailing empty component, which names no folder.
    if (!rootParts.empty() && rootParts.back().empty())
        rootParts.pop_back();
    std::lock_guard lock(stateLock);
    std::vector<std::string> paths;
    for (const auto& [uuid, master] : _masters) {
        const auto path = master.url.lexically_normal();
        std::vector<fs::path> parts(path.begin(), path.end());
        if (parts.size() >= rootParts.size() && std::equal(rootParts.begin(), rootParts.end(), parts.begin()))
            paths.push_back(master.url.string());
    }
    return paths;
}

std::set<std::string> FinderCatalogHelper::masterIds() const {
    std::lock_guard lock(stateLock);
    std::set<std::string> ids;
    for (const auto& [uuid, master] : _masters)
        ids.insert(uuid);
    return ids;
}

std::optional<FinderMasterDefinition> FinderCatalogHelper::master(const std::string& uuid) const {
    std::lock_guard lock(stateLock);
    auto it = _masters.find(uuid);
    if (it == _masters.end())
        return std::nullopt;
    return it->second;
}

std::uint64_t FinderCatalogHelper::totalMasterFileSize() const {
    std::lock_guard lock(stateLock);
    std::uint64_t total = 0;
    for (const auto& [uuid, master] : _masters)
        total += master.fileSize.value_or(0);
    return total;
}

std::int64_t FinderCatalogHelper::incrementalMasterCount() const {
    std::lock_guard lock(stateLock);
    return static_cast<std::int64_t>(_masters.size());
}

void FinderCatalogHelper::forgetMaster(const std::string& uuid) {
    std::lock_guard lock(stateLock);
    _masters.erase(uuid);
}

std::optional<FinderOrganizationFolder> FinderCatalogHelper::fsFolder(const std::string& versionUuid) const {
    std::lock_guard lock(stateLock);
    auto folderUuid = _folderUuidByVersionUuid.find(versionUuid);
    if (folderUuid == _folderUuidByVersionUuid.end())
        return std::nullopt;
    auto folder = _organizationFolders.find(folderUuid->second);
    if (folder == _organizationFolders.end())
        return std::nullopt;
    return folder->second;
}

std::vector<FinderOrganizationFolder> FinderCatalogHelper::organizationFolders() const {
    std::lock_guard lock(stateLock);
    std::vector<FinderOrganizationFolder> folders;
    for (const auto& [uuid, folder] : _organizationFolders)
        folders.push_back(folder);
    return folders;
}

} // namespace CatalogKit
