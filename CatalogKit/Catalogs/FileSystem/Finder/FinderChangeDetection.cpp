#include "CatalogKit/Catalogs/FileSystem/Finder/FinderChangeDetection.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "CatalogKit/Catalogs/FileSystem/FSCatalogReader.h"
#include "CatalogKit/Catalogs/FileSystem/FSPaths.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace CatalogKit {

namespace {

std::string lowerExtension(const fs::path& path) {
    auto ext = path.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool isMediaFile(const fs::path& url) {
    const auto ext = url.extension().string();
    const auto image = ImageTypes::fromFileExtension(ext.size() > 1 ? std::optional(ext.substr(1)) : std::nullopt);
    return image != ImageType::Unknown || isSupportedVideo(url);
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::string pathWithoutExtension(const fs::path& url) {
    auto p = url;
    return p.replace_extension().string();
}

} // namespace

// The media path a sidecar belongs to: its stem, less a "_jpg"-like ending
// or a media extension kept inside the stem.
std::string mediaPathOfSideCar(const fs::path& sidecar) {
    auto stem = sidecar.stem().string();
    for (const std::string ending : {"_jpg", "_dng", "_heic", "_jpeg"})
        if (stem.size() > ending.size() && stem.compare(stem.size() - ending.size(), ending.size(), ending) == 0) {
            stem.erase(stem.size() - ending.size());
            break;
        }
    fs::path media = sidecar.parent_path() / stem;
    const auto inner = media.extension().string();
    if (inner.size() > 1) {
        const auto ext = std::optional(inner.substr(1));
        if (ImageTypes::fromFileExtension(ext) != ImageType::Unknown ||
            VideoTypes::fromFileExtension(ext, false) != VideoType::Unknown)
            media.replace_extension();
    }
    return media.string();
}

std::string dateDescription(Platform::Date date) {
    auto text = integrityDateText(date);
    text[10] = ' ';
    text.pop_back();
    return text + " +0000";
}

Platform::Date FinderChangeComparison::referenceDate(Platform::Date from) const {
    if (!snapshot())
        return from;
    const auto lower = snapshot()->snapshotDate - seconds(1);
    const auto upper = state_.integrity->snapshotDate + seconds(1);
    auto log = catalogKitLogger();
    if (upper < lower) {
        log->warning("[NeedsSync] '{}' has a snapshot dated after the current scan ({} > {}), comparing from {}",
                     state_.catalogName, dateDescription(snapshot()->snapshotDate),
                     dateDescription(state_.integrity->snapshotDate), dateDescription(from));
        return from;
    }
    const Platform::Date truncated(duration_cast<seconds>(from.time_since_epoch()));
    if (truncated >= lower && truncated <= upper)
        return from;
    auto clamped = lower >= truncated ? lower : truncated;
    clamped = upper < clamped ? upper : clamped;
    log->warning("[NeedsSync] '{}' reference date {} is outside [{}, {}], comparing from {} instead",
                 state_.catalogName, dateDescription(from), dateDescription(lower), dateDescription(upper),
                 dateDescription(clamped));
    return clamped;
}

NeedSyncResult FinderChangeComparison::needsSync(Platform::Date since) {
    auto log = catalogKitLogger();
    log->debug("[NeedsSync] since {} for '{}'", dateDescription(since), state_.catalogName);
    (void)referenceDate(since);
    auto answer = [](bool needed) { return needed ? NeedSyncResult::syncNeeded() : NeedSyncResult::noSyncNeeded(); };
    if (!snapshot()) {
        log->debug("[NeedsSync] empty snapshot => true");
        return answer(true);
    }
    if (hasStructuralModifications()) {
        log->debug("[NeedsSync] has structural modification => true");
        return answer(true);
    }
    if (hasModifiedFiles(since)) {
        log->debug("[NeedsSync] has modified files => true");
        return answer(true);
    }
    return answer(false);
}

std::optional<fs::path> FinderChangeComparison::snapshotURL(const FinderFile& entry) const {
    const auto& s = *snapshot();
    if (entry.parentNodeUuid && *entry.parentNodeUuid != s.rootFolder.nodeUuid &&
        !s.folderIndexByNodeUuid().count(*entry.parentNodeUuid))
        return std::nullopt;
    return s.url(entry);
}

bool FinderChangeComparison::hasStructuralModifications() {
    auto log = catalogKitLogger();
    if (!snapshot()) {
        log->debug("[hasStructuralModifications] catalog has no snapshot");
        return true;
    }
    const auto& s = *snapshot();
    if (s.folders().size() != state_.foldersUrls->size()) {
        log->debug("[hasStructuralModifications] folders counts are not equal");
        return true;
    }
    if (s.files().size() != state_.filesUrls->size()) {
        log->debug("[hasStructuralModifications] files counts are not equal");
        return true;
    }
    for (const auto& folder : s.folders()) {
        auto url = snapshotURL(folder);
        if (!url || !state_.foldersUrls->count(*url)) {
            log->debug("[hasStructuralModifications] new folder url {}", folder.description());
            return true;
        }
    }
    for (const auto& file : s.files()) {
        auto url = snapshotURL(file);
        if (!url || !state_.filesUrls->count(*url)) {
            log->debug("[hasStructuralModifications] new file url {}", file.description());
            return true;
        }
    }
    return false;
}

std::optional<FinderFile> FinderChangeComparison::probe(const fs::path& url, FinderFile::FileType type,
                                                        const std::optional<FinderFile>& parent) const {
    auto identity = state_.identityOf ? state_.identityOf(url) : readNodeIdentity(url);
    if (!identity)
        return std::nullopt;
    auto record = FinderFile::make(url.filename().string(), type, identity->creationDate,
                                   identity->attributeModificationDate, identity->contentModificationDate,
                                   identity->nodeUuid, parent ? std::optional(parent->nodeUuid) : std::nullopt,
                                   state_.nodeUuidsCanBeReused);
    return record;
}

std::optional<FinderFile> FinderChangeComparison::currentIntegrityFolder(const fs::path& url) {
    const auto& integrity = *state_.integrity;
    if (url.lexically_normal() == integrity.rootFolderUrl.lexically_normal())
        return integrity.rootFolder;
    if (!pathIsInside(url, integrity.rootFolderUrl) || !url.has_relative_path())
        return std::nullopt;
    const auto parent = currentIntegrityFolder(url.parent_path());
    auto record = probe(url, FinderFile::FileType::folder, parent);
    if (!record)
        return std::nullopt;
    if (auto found = integrity.folder(record))
        return found;
    return state_.processIntegrityFolderFile ? state_.processIntegrityFolderFile(url) : std::nullopt;
}

std::optional<FinderFile> FinderChangeComparison::currentIntegrityFile(const fs::path& url) {
    if (!pathIsInside(url, state_.integrity->rootFolderUrl))
        return std::nullopt;
    const auto parent = currentIntegrityFolder(url.parent_path());
    auto record = probe(url, FinderFile::FileType::file, parent);
    if (!record)
        return std::nullopt;
    if (auto found = state_.integrity->fileMatching(*record))
        return found;
    return state_.processIntegrityMediaFile ? state_.processIntegrityMediaFile(url) : std::nullopt;
}

std::optional<FinderFile> FinderChangeComparison::currentParentFolder(const FinderFile& record) const {
    if (!record.parentNodeUuid)
        return std::nullopt;
    const auto& integrity = *state_.integrity;
    auto it = integrity.folderIndexByNodeUuid().find(*record.parentNodeUuid);
    if (it == integrity.folderIndexByNodeUuid().end() || it->second < 0 ||
        it->second >= static_cast<std::int64_t>(integrity.folders().size()))
        return std::nullopt;
    return integrity.folders()[static_cast<std::size_t>(it->second)];
}

std::optional<FinderFile> FinderChangeComparison::previousEntry(const FinderFile& record) const {
    if (auto found = snapshot()->fileMatching(record))
        return found;
    return snapshot()->fileMatching(record, currentParentFolder(record));
}

bool FinderChangeComparison::hasModifiedFiles(Platform::Date) {
    if (!snapshot() || snapshot()->files().size() != state_.filesUrls->size())
        return true;
    for (const auto& url : *state_.filesUrls) {
        auto current = currentIntegrityFile(url);
        if (!current)
            continue;
        auto previous = previousEntry(*current);
        if (!previous)
            continue;
        if (current->hasChanged(*previous)) {
            auto log = catalogKitLogger();
            log->debug("[NeedsSync] file has changed since its snapshot entry");
            log->debug("{}", current->description());
            return true;
        }
    }
    return false;
}

bool FinderChangeComparison::deletionIsObservable(const FinderFile& entry) const {
    const auto& s = *snapshot();
    auto parent = entry.parentNodeUuid;
    std::set<std::string> seen;
    while (parent && *parent != s.rootFolder.nodeUuid) {
        if (!seen.insert(*parent).second)
            return false;
        auto it = s.folderIndexByNodeUuid().find(*parent);
        if (it == s.folderIndexByNodeUuid().end() || it->second < 0 ||
            it->second >= static_cast<std::int64_t>(s.folders().size()))
            return false;
        const auto& folder = s.folders()[static_cast<std::size_t>(it->second)];
        if (auto url = snapshotURL(folder)) {
            std::error_code ec;
            const auto mapped = state_.rootUrl / url->lexically_relative(s.rootFolderUrl);
            if (state_.foldersUrls->count(mapped) || fs::is_directory(mapped, ec)) {
                // A folder that was another device's (a nested mount) and is
                // not any more: the mount is offline, its contents unknown.
                if (folder.nodeUuid.find(':') != std::string::npos) {
                    const auto root = readNodeIdentity(state_.rootUrl);
                    const auto now = readNodeIdentity(mapped, root ? std::optional(root->device) : std::nullopt);
                    if (!now || now->nodeUuid.find(':') == std::string::npos)
                        return false;
                }
                return state_.readFolders && state_.readFolders->count(mapped) > 0;
            }
        } else {
            return false;
        }
        parent = folder.parentNodeUuid;
    }
    return state_.readFolders && state_.readFolders->count(state_.rootUrl) > 0;
}

std::set<std::string> FinderChangeComparison::currentMediaUuids() {
    std::set<std::string> uuids;
    for (const auto& url : *state_.filesUrls)
        if (isMediaFile(url))
            if (auto record = currentIntegrityFile(url))
                uuids.insert(record->uuid);
    return uuids;
}

std::set<std::string> FinderChangeComparison::currentFolderUuids() {
    std::set<std::string> uuids;
    for (const auto& url : *state_.foldersUrls)
        if (auto record = currentIntegrityFolder(url))
            uuids.insert(record->uuid);
    return uuids;
}

std::optional<std::set<std::string>> FinderChangeComparison::addedMasters(Platform::Date since) {
    (void)referenceDate(since);
    if (!snapshot())
        return currentMediaUuids();
    return minus(currentMediaUuids(), snapshot()->mediaFileUuids());
}

std::optional<ChangedEntities> FinderChangeComparison::deletedMasters(Platform::Date since) {
    (void)referenceDate(since);
    if (!snapshot())
        return std::nullopt;
    const auto gone = minus(snapshot()->mediaFileUuids(), currentMediaUuids());
    std::set<std::string> deleted;
    for (const auto& entry : snapshot()->files())
        if (gone.count(entry.uuid) && deletionIsObservable(entry))
            deleted.insert(entry.uuid);
    return ChangedEntities::exact(std::move(deleted));
}

bool FinderChangeComparison::isModifiedOrNew(const FinderFile& record) const {
    auto previous = previousEntry(record);
    return !previous || record.hasChanged(*previous);
}

std::optional<std::set<std::string>> FinderChangeComparison::mastersWithModifiedVersions(Platform::Date) {
    std::map<fs::path, FinderFile> current;
    for (const auto& url : *state_.filesUrls)
        if (auto record = currentIntegrityFile(url))
            current.emplace(url, *record);
    std::set<std::string> answer;
    if (!snapshot()) {
        for (const auto& [url, record] : current)
            if (isMediaFile(url))
                answer.insert(record.uuid);
        return answer;
    }
    auto isSideCar = [this](const fs::path& p) {
        return state_.isSideCarExtension && state_.isSideCarExtension(lowerExtension(p));
    };
    std::set<fs::path> changedSideCars;
    for (const auto& [url, record] : current)
        if (isSideCar(url) && isModifiedOrNew(record))
            changedSideCars.insert(url);
    std::map<std::string, std::set<fs::path>> previousSideCars;
    for (const auto& entry : snapshot()->files())
        if (isSideCar(entry.name))
            if (auto url = snapshotURL(entry)) {
                const auto mapped = state_.rootUrl / url->lexically_relative(snapshot()->rootFolderUrl);
                previousSideCars[mediaPathOfSideCar(mapped)].insert(mapped);
            }
    for (const auto& [url, record] : current) {
        if (!isMediaFile(url))
            continue;
        if (isModifiedOrNew(record)) {
            answer.insert(record.uuid);
            continue;
        }
        std::set<fs::path> now;
        if (state_.sideCarsByMediaPath)
            if (auto it = state_.sideCarsByMediaPath->find(pathWithoutExtension(url));
                it != state_.sideCarsByMediaPath->end())
                now.insert(it->second.begin(), it->second.end());
        const bool edited = std::any_of(now.begin(), now.end(), [&](const auto& s) { return changedSideCars.count(s); });
        auto before = previousSideCars.find(pathWithoutExtension(url));
        const std::set<fs::path> empty;
        if (edited || now != (before == previousSideCars.end() ? empty : before->second))
            answer.insert(record.uuid);
    }
    return answer;
}

std::optional<std::set<std::string>> FinderChangeComparison::mastersWithMetadataChanges(Platform::Date since) {
    (void)referenceDate(since);
    std::set<std::string> answer;
    for (const auto& url : *state_.filesUrls) {
        auto record = currentIntegrityFile(url);
        if (!record)
            continue;
        bool changed = false;
        if (!snapshot()) {
            changed = true;
        } else if (auto previous = previousEntry(*record); !previous || !(*record == *previous)) {
            changed = true;
        } else {
            auto folder = url.parent_path();
            auto current = state_.integrity->folder(folder);
            while (current) {
                if (!pathIsInside(folder, state_.rootUrl) || pathIsInside(state_.rootUrl, folder))
                    break;
                auto before = snapshot()->folder(snapshot()->rootFolderUrl / folder.lexically_relative(state_.rootUrl));
                if (!before || before->name != current->name) {
                    changed = true;
                    break;
                }
                folder = folder.parent_path();
                current = state_.integrity->folder(folder);
            }
        }
        if (changed)
            answer.insert(record->uuid);
    }
    return answer;
}

std::optional<ChangedEntities> FinderChangeComparison::addedAlbums(Platform::Date since) {
    (void)referenceDate(since);
    if (!snapshot())
        return ChangedEntities::exact(currentFolderUuids());
    return ChangedEntities::exact(minus(currentFolderUuids(), snapshot()->folderUuids()));
}

std::optional<ChangedEntities> FinderChangeComparison::modifiedAlbums(Platform::Date since) {
    const auto r = referenceDate(since);
    std::set<std::string> uuids;
    for (const auto& url : *state_.foldersUrls)
        if (auto record = currentIntegrityFolder(url))
            if (record->contentModificationDate >= r || record->attributeModificationDate >= r)
                uuids.insert(record->uuid);
    return ChangedEntities::exact(std::move(uuids));
}

std::optional<ChangedEntities> FinderChangeComparison::deletedAlbums(Platform::Date since) {
    (void)referenceDate(since);
    if (!snapshot())
        return std::nullopt;
    const auto gone = minus(snapshot()->folderUuids(), currentFolderUuids());
    std::set<std::string> deleted;
    for (const auto& entry : snapshot()->folders())
        if (gone.count(entry.uuid) && deletionIsObservable(entry))
            deleted.insert(entry.uuid);
    return ChangedEntities::exact(std::move(deleted));
}

bool FinderChangeComparison::hasModifiedStructure(Platform::Date since) {
    const auto r = referenceDate(since);
    if (!snapshot())
        return true;
    if (snapshot()->folders().size() != state_.integrity->folders().size())
        return true;
    for (const auto& url : *state_.foldersUrls) {
        auto record = currentIntegrityFolder(url);
        if (!record)
            continue;
        auto previous = snapshot()->folder(record);
        if (previous && record->hasChanged(r, previous))
            return true;
    }
    return false;
}

} // namespace CatalogKit
