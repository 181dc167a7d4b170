#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"

#include <algorithm>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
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

std::shared_ptr<Core::RecursiveFoldersScannerDelegate> stopRecursionValidator(const CatalogHelperConfiguration& c) {
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> last;
    for (const auto& option : c)
        if (option.kind() == CatalogHelperConfigurationOption::Kind::stopRecursionForFolders)
            last = option.validator();
    return last;
}

// The identity a file or folder the stored snapshot does not know takes:
// drawn from the catalog and the file system's own identity of the item, so
// that a load after a run cut off before its snapshot was stored gives it the
// same one again, and the masters that run made are found again.
std::string stableNodeUuid(const std::string& catalogUuid, const FinderFile& node) {
    const auto born = std::chrono::duration_cast<std::chrono::nanoseconds>(node.creationDate.time_since_epoch());
    return Core::FileIdentity::sha256Identifier(catalogUuid, std::to_string(static_cast<int>(node.type)) + ":" +
                                                                 node.nodeUuid + "@" + std::to_string(born.count()));
}

} // namespace

std::optional<FinderCatalogHelper::Parts> FinderCatalogHelper::prepare(const std::string& contentsAtPath) {
    auto root = FSCatalogRoot::make(contentsAtPath, true);
    if (!root)
        return std::nullopt;
    const auto rootUrl = fs::weakly_canonical(fs::absolute(root->url)).lexically_normal();
    const auto values = readFromDisk(rootUrl);
    if (!values)
        return std::nullopt;
    const auto identity = nodeIdentity(*values);
    if (!identity)
        return std::nullopt;
    const auto now = Platform::now();
    auto rootFolder = FinderFile::make(rootUrl.filename().string(), FinderFile::FileType::folder,
                                       identity->creationDate, identity->attributeModificationDate,
                                       identity->contentModificationDate, identity->nodeUuid, std::nullopt);
    FinderCatalogIntegrity integrity(std::move(rootFolder), rootUrl, now, now);
    const auto kind = fileSystemKind(root->url);
    const bool reusable = kind && CatalogKit::nodeUuidsCanBeReused(*kind);
    return Parts{std::move(*root), std::move(integrity), reusable};
}

std::shared_ptr<FinderCatalogHelper> FinderCatalogHelper::make(const std::string& contentsAtPath,
                                                               const CatalogHelperConfiguration& configuration) {
    auto parts = prepare(contentsAtPath);
    if (!parts)
        return nullptr;
    return std::shared_ptr<FinderCatalogHelper>(new FinderCatalogHelper(std::move(*parts), configuration));
}

FinderCatalogHelper::FinderCatalogHelper(Parts parts, const CatalogHelperConfiguration& configuration)
    : FSCatalogHelper(parts.root.url, configuration), FSCatalogReader(parts.root, configuration),
      readResourceValues(readFromDisk), listFolder(listFolderOnDisk), _integrity(std::move(parts.integrity)),
      nodeUuidsCanBeReused_(parts.nodeUuidsCanBeReused) {
    _integrity.rootFolder.nodeUuidCanBeReused = nodeUuidsCanBeReused_;
    _uuid = _integrity.rootFolder.uuid;
    _sideCarTypeToParse = SideCarTypes::typesToParse(configuration.backingArray);
    _hasSideCarFiltering = SideCarTypes::hasSideCarFiltering(configuration.backingArray);
    setMustWriteInNonRawFiles(MetadataSyncSwitches::inFileMetadataWriteEnabled());
}

void FinderCatalogHelper::resetLoadedState() {
    std::lock_guard lock(stateLock);
    _masters.clear();
    _versionsByMasterId.clear();
    _videoMasters.clear();
    _videoVersionsByMasterId.clear();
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
        delegate->storeIntegrity(_integrity, syncDate.value_or(Platform::now()));
}

bool FinderCatalogHelper::load(CatalogLoadingHint hint) {
    resetLoadedState();
    loadIntegritySnapshot(false);
    const bool makesRecords = hint == CatalogLoadingHint::standard || hint == CatalogLoadingHint::migration;

    contents_.filesUrls.clear();
    contents_.unsupportedMediaUrls.clear();
    _sequenceFolderUrls.clear();
    readFolders_.clear();
    std::vector<fs::path> folders;
    std::size_t fileCount = 0;
    walkTree(
        [&](const fs::path& url, const Core::URLResourceValues& values) {
            ++fileCount;
            handleFile(url, values);
        },
        [&](const fs::path& url, const Core::URLResourceValues& values) {
            folders.push_back(url);
            resourceValuesByPath[url.string()] = values;
            if (makesRecords)
                processOrganizationFolder(url);
        });

    catalogKitLogger()->info("Finished scanning the folder {}\n   - files: {}\n   - folders: {}\n   - skipped "
                             "unsupported media: {}\n",
                             _url.string(), fileCount, folders.size(), contents_.unsupportedMediaUrls.size());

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
    contents_.foldersUrls = std::set<fs::path>(folders.begin(), folders.end());

    if (makesRecords)
        for (const auto& url : contents_.filesUrls)
            dispatch(url);
    _isRootScanned = true;
    return true;
}

std::optional<std::vector<fs::path>> FinderCatalogHelper::listFolderOnDisk(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt; // a listing cut short counts as not read
        entries.push_back(it->path());
    }
    if (ec)
        return std::nullopt;
    return entries;
}

void FinderCatalogHelper::walkTree(const WalkCallback& onFile, const WalkCallback& onFolder) {
    const auto validator = stopRecursionValidator(configuration());
    std::vector<fs::path> pending{_integrity.rootFolderUrl};
    while (!pending.empty()) {
        const auto folder = std::move(pending.back());
        pending.pop_back();
        auto entries = listFolder(folder);
        if (!entries) {
            catalogKitLogger()->error(">>>> Error While Scanning Volume \n - url: {}\n - error: the folder cannot be listed",
                                      Core::urlDescription(folder));
            continue;
        }
        readFolders_.insert(folder);
        std::vector<fs::path> subfolders;
        for (const auto& entry : *entries) {
            const auto name = entry.filename().string();
            if (name.empty() || name.front() == '.')
                continue;
            // An entry gone since the listing is no error: it is left out.
            auto values = readResourceValues(entry);
            if (!values || !values->isDirectory || !values->isPackage)
                continue;
            if (*values->isPackage || !*values->isDirectory) {
                onFile(entry, *values);
                continue;
            }
            if (validator && !validator->shouldDescend(entry))
                continue;
            onFolder(entry, *values);
            subfolders.push_back(entry);
        }
        // Depth first, in listing order.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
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
    if (_sequenceFolderUrls.contains(url)) {
        processImageSequenceFolder(url);
        return;
    }
    if (const auto type = imageTypeOf(url); type != ImageType::Unknown)
        processImageFile(url, type);
    else if (const auto video = VideoTypes::fromFileExtension(extensionOf(url)); video != VideoType::Unknown)
        processVideoFile(url, video);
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
    auto node = FinderFile::make(url.filename().string(), type, identity->creationDate,
                                 identity->attributeModificationDate, identity->contentModificationDate,
                                 identity->nodeUuid, parentNodeUuid, nodeUuidsCanBeReused_);
    node.uuid = stableNodeUuid(_uuid, node);
    return node;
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
    master.signature = std::string();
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

std::optional<CatalogInfo> FinderCatalogHelper::getInfo() {
    auto info = FSCatalogReader::getInfo();
    info->startDate = captureDateRange(true);
    info->endDate = captureDateRange(false);
    info->sizeOnDisk = totalFilesSize();
    return info;
}

std::optional<CatalogSignature> FinderCatalogHelper::getSignature() {
    auto signature = fsCatalogSignature(contents_, albumCount());
    if (auto start = captureDateRange(true))
        signature.startDateAsIso8601 = CatalogSignature::iso8601(*start);
    if (auto end = captureDateRange(false))
        signature.endDateAsIso8601 = CatalogSignature::iso8601(*end);
    signature.timestamp = Platform::now();
    return signature;
}

bool FinderCatalogHelper::beginPartialLoad() {
    resetLoadedState();
    loadIntegritySnapshot(true);
    return _integritySnapshot.has_value();
}

void FinderCatalogHelper::rebuildFoldersFromSnapshot() {
    std::vector<std::pair<std::string, FinderFile>> folders;
    for (const auto& folder : _integritySnapshot->folders()) {
        auto url = _integritySnapshot->url(folder);
        folders.emplace_back(url ? url->string() : std::string(), folder);
    }
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    _isRootScanned = true;
    for (const auto& [path, folder] : folders) {
        if (path.empty())
            continue;
        _integrity.addFolder(folder);
        processOrganizationFolder(fs::path(path));
    }
}

void FinderCatalogHelper::dispatchPartially(const std::vector<fs::path>& mediaUrls) {
    for (const auto& url : mediaUrls) {
        if (const auto type = imageTypeOf(url); type != ImageType::Unknown)
            processImageFile(url, type);
        else if (const auto video = VideoTypes::fromFileExtension(extensionOf(url)); video != VideoType::Unknown)
            processVideoFile(url, video);
    }
}

bool FinderCatalogHelper::loadPartially(const std::vector<std::string>& masterUuids) {
    if (!beginPartialLoad())
        return false;
    rebuildFoldersFromSnapshot();
    const std::set<std::string> requested(masterUuids.begin(), masterUuids.end());
    std::vector<fs::path> media;
    for (const auto& file : _integritySnapshot->files()) {
        const bool sideCar = SideCarTypes::ofPath(file.name).has_value();
        if (!sideCar && !requested.contains(file.uuid))
            continue;
        auto url = _integritySnapshot->url(file);
        if (!url)
            continue;
        if (sideCar)
            _sideCarsByMediaPath[sideCarIndexKey(*url)].push_back(*url);
        else
            media.push_back(*url);
    }
    _integrity = *_integritySnapshot;
    contents_.filesUrls = std::set<fs::path>(media.begin(), media.end());
    if (media.size() != requested.size())
        return false;
    dispatchPartially(media);
    isPartiallyLoaded_ = true;
    return true;
}

bool FinderCatalogHelper::loadPartially(const std::vector<fs::path>& fullMasterPaths) {
    if (!beginPartialLoad())
        return false;
    rebuildFoldersFromSnapshot();
    for (const auto& file : _integritySnapshot->files())
        if (SideCarTypes::ofPath(file.name))
            if (auto url = _integritySnapshot->url(file))
                _sideCarsByMediaPath[sideCarIndexKey(*url)].push_back(*url);
    std::vector<fs::path> media;
    for (const auto& path : fullMasterPaths) {
        if (SideCarTypes::ofPath(path))
            _sideCarsByMediaPath[sideCarIndexKey(path)].push_back(path);
        else
            media.push_back(path);
    }
    _integrity = *_integritySnapshot;
    for (const auto& path : fullMasterPaths)
        if (auto fresh = finderFile(path))
            _integrity.updateFile(path, *fresh);
    contents_.filesUrls = std::set<fs::path>(media.begin(), media.end());
    prefetchResourceValues(media);
    dispatchPartially(media);
    isPartiallyLoaded_ = true;
    return true;
}

void FinderCatalogHelper::prefetchResourceValues(const std::vector<fs::path>& urls) {
    std::vector<fs::path> work;
    work.reserve(urls.size() * 3);
    for (const auto& url : urls) {
        if (SideCarTypes::ofPath(url))
            continue;
        work.push_back(url);
        if (auto it = _sideCarsByMediaPath.find(pathWithoutExtension(url)); it != _sideCarsByMediaPath.end())
            work.insert(work.end(), it->second.begin(), it->second.end());
    }
    std::erase_if(work, [this](const fs::path& url) { return resourceValuesByPath.contains(url.string()); });
    if (work.empty())
        return;
    std::sort(work.begin(), work.end());
    // Each task writes only its own slot; the cache is filled afterwards on this thread.
    auto slots = std::make_shared<std::vector<std::optional<Core::URLResourceValues>>>(work.size());
    {
        const auto limit = scanConcurrency();
        Platform::DispatchQueue queue("io.tavik.catalogkit.resourcePrefetch",
                                      Platform::DispatchQueue::Attributes::concurrent, nullptr, limit);
        Platform::DispatchGroup group;
        auto read = readResourceValues;
        for (std::size_t i = 0; i < work.size(); ++i) {
            group.enter();
            queue.async([slots, i, url = work[i], read, group]() mutable {
                (*slots)[i] = read(url);
                group.leave();
            });
        }
        while (group.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
        }
    }
    for (std::size_t i = 0; i < work.size(); ++i)
        if ((*slots)[i])
            resourceValuesByPath[work[i].string()] = *(*slots)[i];
}

} // namespace CatalogKit
