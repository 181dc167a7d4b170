/*
 * Registers the videos of a folder catalog, reads their file properties and serves masters and
 * versions from memory. The process methods store a master from its integrity record; a scan then
 * reads the stored masters on a bounded concurrent queue, saves their versions, links them to
 * their folder and reports progress. A scan that was not cancelled marks the masters as loaded,
 * and later scans answer from the maps. Those maps are guarded by stateLock, while the counts of
 * one scan have their own lock. The lookups by id read what is stored at that moment and start no
 * scan.
 */
#include <thread>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionStore.h"
#include "CatalogKit/Catalogs/FileSystem/FSPaths.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/Scanner/URLResourceValues.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

namespace fs = std::filesystem;

// The shared counts of one video scan, behind their own lock.
struct VideoScanState {
    std::mutex mutex;
    // Includes videos that were filtered out or are gone, so processed / total reaches 1 when a
    // scan runs to its end.
    std::int64_t processed = 0;
    std::int64_t kept = 0;
    // Grows together with kept under the mutex, in the order in which the tasks finish, not in
    // catalog order.
    std::vector<std::string> keptUuids;
    // Set before the first task is queued and not changed afterwards.
    std::size_t total = 0;
};

namespace {

bool knownVideoExtension(const fs::path& url) {
    const auto ext = url.extension().string();
    return ext.size() > 1 && VideoTypes::fromFileExtension(ext.substr(1)) != VideoType::Unknown;
}

} // namespace

std::optional<Platform::Date> FinderCatalogHelper::latestSideCarDate(const fs::path& url) {
    auto stem = url;
    stem.replace_extension();
    auto it = _sideCarsByMediaPath.find(stem.string());
    if (it == _sideCarsByMediaPath.end())
        return std::nullopt;
    std::optional<Platform::Date> latest;
    for (const auto& sideCar : it->second) {
        auto kind = SideCarTypes::ofPath(sideCar);
        if (!kind || !_sideCarTypeToParse.contains(*kind))
            continue;
        if (auto record = processIntegrityMediaFile(sideCar))
            if (!latest || record->contentModificationDate > *latest)
                latest = record->contentModificationDate;
    }
    return latest;
}

// Registers one video without reading its properties, which is left to the scan. The sync date is
// the newest side car date, or the file's own attribute modification date when there is no usable
// side car. A file without an integrity record is logged and left out.
void FinderCatalogHelper::processVideoFile(const fs::path& url, VideoType fileFormat) {
    const auto sideCarDate = latestSideCarDate(url);
    const auto record = processIntegrityMediaFile(url);
    if (!record) {
        catalogKitLogger()->severe("Could not compute file at {}", Core::urlDescription(url));
        return;
    }
    FinderVideoMasterDefinition video;
    video.uuid = record->uuid;
    video.nodeUuid = record->nodeUuid;
    video.url = url;
    video.videoFormat = fileFormat;
    video.isSupportedFormat = knownVideoExtension(url);
    video.lastMetadataSyncDate = sideCarDate.value_or(record->attributeModificationDate);
    const auto version = FinderVideoVersionDefinition::make(video);
    if (const auto parent = _integrity.folder(url.parent_path())) {
        // This guard ends with its block, before the next one takes the same lock.
        std::lock_guard lock(stateLock);
        if (auto folder = _organizationFolders.find(parent->uuid); folder != _organizationFolders.end())
            folder->second.versionsUuids.insert(version.uuid);
    }
    std::lock_guard lock(stateLock);
    // The key is read before the assignment moves the record, because std::move by itself is only
    // a cast.
    _videoMasters[video.uuid] = std::move(video);
}

// Stores a whole folder as a single RAW video master. Unlike for a video file, side cars are not
// consulted, so the sync date is the folder's attribute modification date. The supported flag
// depends on the extension of the folder name itself.
void FinderCatalogHelper::processImageSequenceFolder(const fs::path& url) {
    const auto record = processIntegrityMediaFile(url);
    if (!record) {
        catalogKitLogger()->severe("Could not compute file at {}", Core::urlDescription(url));
        return;
    }
    FinderVideoMasterDefinition video;
    video.uuid = record->uuid;
    video.nodeUuid = record->nodeUuid;
    video.url = url;
    video.videoFormat = VideoType::RAW;
    video.isSupportedFormat = knownVideoExtension(url);
    video.lastMetadataSyncDate = record->attributeModificationDate;
    if (const auto parent = _integrity.folder(url.parent_path())) {
        std::lock_guard lock(stateLock);
        if (auto folder = _organizationFolders.find(parent->uuid); folder != _organizationFolders.end())
            folder->second.versionsUuids.insert(video.uuid);
    }
    std::lock_guard lock(stateLock);
    _videoMasters[video.uuid] = std::move(video);
}

std::pair<std::int64_t, std::vector<VideoMasterDefinitionPtr>>
FinderCatalogHelper::scanVideoMasters(CancellationTokenRef token,
                                      const std::function<bool(const VideoMasterDefinition&)>& filter) {
    // Copied so that the tasks can change or erase map entries while the loop walks over the
    // videos, and so that stateLock is not held during the scan.
    std::vector<FinderVideoMasterDefinition> snapshot;
    bool fullyLoaded = false;
    {
        std::lock_guard lock(stateLock);
        fullyLoaded = _videoMasterFullyLoaded;
        for (const auto& [uuid, video] : _videoMasters)
            snapshot.push_back(video);
    }
    auto all = [this] {
        std::lock_guard lock(stateLock);
        std::vector<VideoMasterDefinitionPtr> items;
        for (const auto& [uuid, video] : _videoMasters)
            items.push_back(std::make_shared<FinderVideoMasterItem>(video));
        return items;
    };
    if (fullyLoaded) {
        auto items = all();
        std::size_t position = 0;
        for (const auto& item : items)
            if (!filter || filter(*item))
                reportRead(item, static_cast<double>(++position) / static_cast<double>(items.size()));
        return {static_cast<std::int64_t>(items.size()), items};
    }
    auto scan = std::make_shared<VideoScanState>();
    scan->total = snapshot.size();
    const auto limit = scanConcurrency();
    Platform::DispatchQueue queue("io.tavik.catalogkit.videoMasterScanning",
                                  Platform::DispatchQueue::Attributes::concurrent, nullptr, limit);
    Platform::DispatchGroup group;
    // Limits how many tasks are queued or running at once. The loop waits here for a free slot, so
    // a cancellation is noticed between videos and not after the whole list was queued.
    Platform::DispatchSemaphore slots(static_cast<long>(limit));
    // Tasks do not keep the helper alive. It has to be owned by a shared_ptr, because otherwise
    // this pointer is empty and the tasks skip their videos.
    std::weak_ptr<FinderCatalogHelper> weak = weak_from_this();
    for (const auto& video : snapshot) {
        if (token && token->isCancelled())
            break;
        // A timeout only starts the wait again; the loop goes on once a slot was really obtained.
        while (slots.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
        }
        group.enter();
        queue.async([weak, video, filter, scan, slots, group]() mutable {
            if (auto reader = weak.lock())
                reader->scanVideoMaster(video, filter, *scan);
            // Signal and leave also run when the helper is gone. Without the signal the loop would
            // run out of slots, and without the leave the final wait would not end.
            slots.signal();
            group.leave();
        });
    }
    // Needed after a cancellation too: tasks already queued still finish, and the counts are
    // complete only then.
    while (group.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
    }
    // Read again after the wait, so a cancellation during the last tasks also counts.
    const bool cancelled = token && token->isCancelled();
    // After a cancelled scan the flag stays false and the next call scans again.
    withStateLock([&] { _videoMasterFullyLoaded = !cancelled; });
    std::lock_guard counts(scan->mutex);
    if (!cancelled)
        return {scan->kept, all()};
    // A cancelled scan returns only the masters it finished, leaving out those that have
    // disappeared from the map since.
    std::vector<VideoMasterDefinitionPtr> done;
    std::lock_guard lock(stateLock);
    for (const auto& uuid : scan->keptUuids)
        if (auto it = _videoMasters.find(uuid); it != _videoMasters.end())
            done.push_back(std::make_shared<FinderVideoMasterItem>(it->second));
    return {scan->kept, done};
}

// Handles one video on a queue thread, in parallel with others. The filter comes first, so a
// rejected video costs no disk access. The scan lock and stateLock are taken one after the other
// and not nested, so the order of the two cannot deadlock here.
void FinderCatalogHelper::scanVideoMaster(const FinderVideoMasterDefinition& source,
                                          const std::function<bool(const VideoMasterDefinition&)>& filter,
                                          VideoScanState& scan) {
    if (filter && !filter(FinderVideoMasterItem(source))) {
        std::lock_guard lock(scan.mutex);
        ++scan.processed;
        return;
    }
    auto m = source;
    bool gone = false;
    if (!_skipReadMetadataFromDisk) {
        m.readFileProperties();
        // A video that has no edit date after reading counts as gone and is dropped below. When
        // reading from disk is skipped, no video is dropped.
        gone = !m.lastEditedDate;
    }
    double fraction = 0;
    {
        std::lock_guard lock(scan.mutex);
        ++scan.processed;
        if (!gone) {
            ++scan.kept;
            scan.keptUuids.push_back(m.uuid);
        }
        // Taken under the lock right after counting, so the third of four videos gets 0.75.
        // Reports are sent outside the lock and may therefore arrive out of order.
        fraction = static_cast<double>(scan.processed) / static_cast<double>(scan.total);
    }
    if (gone) {
        std::lock_guard lock(stateLock);
        _videoMasters.erase(m.uuid);
        _videoVersionsByMasterId.erase(m.uuid);
        return;
    }
    withStateLock([&] { _videoMasters[m.uuid] = m; });
    // Versions stored earlier are kept and updated from the fresh master; a video without any gets
    // one default version made from the master.
    auto stored = fsVideoVersions(m.uuid);
    const auto versions = stored ? *stored : std::vector<FinderVideoVersionDefinition>{FinderVideoVersionDefinition::make(m)};
    for (const auto& version : versions)
        setFSVideoVersion(version, version.uuid, m);
    if (const auto folder = _integrity.folder(m.url.parent_path())) {
        std::lock_guard lock(stateLock);
        for (const auto& version : versions) {
            _folderUuidByVersionUuid[version.uuid] = folder->uuid;
            if (auto it = _organizationFolders.find(folder->uuid); it != _organizationFolders.end())
                it->second.versionsUuids.insert(version.uuid);
        }
    }
    reportRead(std::make_shared<FinderVideoMasterItem>(m), fraction);
}

std::vector<VideoMasterDefinitionPtr> FinderCatalogHelper::videos(CancellationTokenRef token) {
    return scanVideoMasters(token, nullptr).second;
}

std::vector<VideoMasterDefinitionPtr> FinderCatalogHelper::videos(CancellationTokenRef token,
                                                                  const std::optional<std::vector<std::string>>& filter) {
    // A missing or empty list means no restriction, not an empty result.
    if (!filter || filter->empty())
        return videos(token);
    std::set<std::string> uuids(filter->begin(), filter->end());
    return scanVideoMasters(token, [uuids](const VideoMasterDefinition& v) { return uuids.contains(v.uuid()); }).second;
}

std::set<std::string> FinderCatalogHelper::videoIds() {
    std::lock_guard lock(stateLock);
    std::set<std::string> ids;
    for (const auto& [uuid, video] : _videoMasters)
        ids.insert(uuid);
    return ids;
}

VideoMasterDefinitionPtr FinderCatalogHelper::videoMaster(const std::string& uuid) {
    std::lock_guard lock(stateLock);
    auto it = _videoMasters.find(uuid);
    return it == _videoMasters.end() ? nullptr : std::make_shared<FinderVideoMasterItem>(it->second);
}

// The set removes duplicates and sorts: two clips in /a yield /a once.
std::vector<std::string> FinderCatalogHelper::videoFolders() {
    std::lock_guard lock(stateLock);
    std::set<std::string> folders;
    for (const auto& [uuid, video] : _videoMasters)
        folders.insert(video.url.parent_path().string());
    return {folders.begin(), folders.end()};
}

// Gives the paths of the video files themselves below root. The result is always set, and it is an
// empty list when nothing lies inside.
std::optional<std::vector<std::string>> FinderCatalogHelper::videoFolderPaths(const std::string& root) {
    std::lock_guard lock(stateLock);
    std::vector<std::string> paths;
    for (const auto& [uuid, video] : _videoMasters)
        if (pathIsInside(video.url.string(), root))
            paths.push_back(video.url.string());
    return paths;
}

std::optional<FinderVideoVersionDefinition> FinderCatalogHelper::fsVideoVersion(const std::string& uuid) const {
    std::lock_guard lock(stateLock);
    return FinderVersionStore::find(_videoVersionsByMasterId, uuid);
}

std::optional<std::vector<FinderVideoVersionDefinition>>
FinderCatalogHelper::fsVideoVersions(const std::string& masterUuid) const {
    std::lock_guard lock(stateLock);
    return FinderVersionStore::ofMaster(_videoVersionsByMasterId, masterUuid);
}

void FinderCatalogHelper::setFSVideoVersion(const FinderVideoVersionDefinition& version, const std::string& key,
                                            const FinderVideoMasterDefinition& master) {
    // The update from the master works on a copy, before the lock is taken, so the caller's
    // version stays unchanged.
    auto copy = version;
    copy.update(master);
    std::lock_guard lock(stateLock);
    _videoVersionsByMasterId[copy.uuid][key] = std::move(copy);
}

std::vector<FinderVideoVersionDefinition> FinderCatalogHelper::allFSVideoVersions() const {
    std::lock_guard lock(stateLock);
    return FinderVersionStore::all(_videoVersionsByMasterId);
}

std::set<std::string> FinderCatalogHelper::videoVersionIds() {
    // The ids alone, without copying every version.
    std::lock_guard lock(stateLock);
    return FinderVersionStore::uuids(_videoVersionsByMasterId);
}

std::vector<VideoVersionDefinitionPtr> FinderCatalogHelper::videoVersions(CancellationTokenRef token) {
    videos(token); // scans the videos when they were not yet
    std::vector<VideoVersionDefinitionPtr> all;
    for (auto& version : allFSVideoVersions())
        all.push_back(std::make_shared<FinderVideoVersionItem>(std::move(version)));
    return all;
}

// Returns nothing when no versions are stored for the master, which lets incrementalVideoVersions
// tell that case apart and build one.
std::optional<std::vector<VideoVersionDefinitionPtr>>
FinderCatalogHelper::videoVersions(const VideoMasterDefinition& master) {
    auto found = fsVideoVersions(master.uuid());
    if (!found)
        return std::nullopt;
    std::vector<VideoVersionDefinitionPtr> items;
    for (auto& version : *found)
        items.push_back(std::make_shared<FinderVideoVersionItem>(std::move(version)));
    return items;
}

VideoVersionDefinitionPtr FinderCatalogHelper::videoVersion(const std::string& uuid) {
    auto found = fsVideoVersion(uuid);
    return found ? std::make_shared<FinderVideoVersionItem>(std::move(*found)) : nullptr;
}

std::vector<VideoVersionDefinitionPtr> FinderCatalogHelper::incrementalVideoVersions(const VideoMasterDefinition& master) {
    if (auto stored = videoVersions(master))
        return *stored;
    // No version is stored yet, so one is derived from the master's record without saving it. A
    // master of another type has no such record and gives an empty list.
    if (const auto* own = dynamic_cast<const FinderVideoMasterItem*>(&master))
        return {std::make_shared<FinderVideoVersionItem>(FinderVideoVersionDefinition::make(own->record()))};
    return {};
}

std::int64_t FinderCatalogHelper::incrementalVideoMasterCount() {
    std::lock_guard lock(stateLock);
    return static_cast<std::int64_t>(_videoMasters.size());
}

} // namespace CatalogKit
