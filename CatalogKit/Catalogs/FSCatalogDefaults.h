/*
 * Supplies ready-made operations for readers that keep their masters, folders and videos in maps
 * of their own. The reader provides the maps and the version storage; the templates build lookups,
 * listings and scans on them. A scan replaces entries by copies that have read their files, hands
 * the versions to the storage and reports progress; once the reader is marked as loaded, later
 * scans answer from memory. The master scan runs on the calling thread without a lock, while the
 * video scan spreads its work over a concurrent queue and guards the map and its counters with the
 * state lock.
 */
#pragma once

#include <algorithm>
#include <concepts>
#include <functional>
#include <thread>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/FSCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/FSPaths.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

namespace CatalogKit {

// A master of a folder-style reader that reads its own file.
template <typename T>
concept ReadsMasterFile = requires(T& master, bool restrict) {
    // The concept just tests whether these calls compile. A master type that lacks one of them is
    // no error: the scan then leaves out the reading step and keeps the entry as it is.
    master.loadRawData();
    master.loadMetadata(restrict);
};

// The master and version operations of a reader that keeps its masters in
// `fsMasters()` and supplies its version storage. `FSMaster` derives from
// MasterDefinition and is copyable; `FSVersion` derives from VersionDefinition.
template <typename FSMaster, typename FSVersion>
class HasFSMastersAndVersions : public virtual FSCatalogHelper, public virtual HasIncrementalVersions {
public:
    using FSMasterPtr = std::shared_ptr<const FSMaster>;
    using FSVersionPtr = std::shared_ptr<const FSVersion>;
    using Predicate = std::function<bool(const MasterDefinition&)>;

    // What the reader supplies.
    virtual std::map<std::string, FSMasterPtr>& fsMasters() = 0;
    // Must return null for an unknown uuid, since hasVersion tests nothing else.
    virtual FSVersionPtr fsVersion(const std::string& uuid) = 0;
    virtual std::optional<std::vector<FSVersionPtr>> fsVersions(const std::string& masterUuid) = 0;
    virtual void setFSVersion(const FSVersionPtr& version, const std::string& uuid, const FSMasterPtr& master) = 0;
    virtual std::vector<FSVersionPtr> allFSVersions() = 0;

    // HasMasters
    std::vector<std::string> masterFolders() override {
        // The set removes duplicates, so a folder with many masters appears once, and it makes the
        // result sorted. Masters without a path are left out.
        std::set<std::string> folders;
        for (const auto& [uuid, master] : fsMasters())
            if (auto path = master->masterPath())
                folders.insert(std::filesystem::path(*path).parent_path().string());
        return {folders.begin(), folders.end()};
    }
    // The masters' file paths under the root, by whole path components.
    std::vector<std::string> masterFolderPaths(const std::string& root) override {
        std::vector<std::string> paths;
        for (const auto& [uuid, master] : fsMasters())
            if (auto path = master->masterPath(); path && pathIsInside(*path, root))
                paths.push_back(*path);
        return paths;
    }
    std::vector<MasterRootFolder> masterRootFolders() override { return {MasterRootFolder{_url.string()}}; }
    std::optional<std::vector<MasterRootFolder>> knownMasterRootFolders() override { return masterRootFolders(); }
    std::optional<MasterRootFolder> masterRootFolder(const std::string&) override {
        return MasterRootFolder{_url.string()};
    }
    std::set<std::string> masterIds() override {
        std::set<std::string> ids;
        for (const auto& [uuid, master] : fsMasters())
            ids.insert(uuid);
        return ids;
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token) override {
        return scanMasters(token, Predicate());
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef token,
                                             const std::optional<std::vector<std::string>>& filter) override {
        // An empty filter counts as no filter and selects all masters, not none.
        if (!filter || filter->empty())
            return scanMasters(token, Predicate());
        std::set<std::string> uuids(filter->begin(), filter->end());
        return scanMasters(token, [uuids](const MasterDefinition& m) { return uuids.count(m.uuid()) > 0; });
    }
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() override {
        std::uint64_t total = 0;
        // A master whose size is unknown adds 0, so the total can be lower than the real one. The
        // second value is left absent.
        for (const auto& [uuid, master] : fsMasters())
            total += master->fileSize().value_or(0);
        return {total, std::nullopt};
    }
    MasterDefinitionPtr master(const std::string& uuid) override {
        auto& all = fsMasters();
        auto it = all.find(uuid);
        // The caller gets a shared pointer, so its master stays valid after a scan has put a newer
        // copy into the map.
        return it == all.end() ? nullptr : it->second;
    }
    std::vector<MasterDefinitionPtr> masters() { return masters(nullptr); }
    std::size_t masterCount(ImageType fileFormat) {
        std::size_t count = 0;
        for (const auto& [uuid, master] : fsMasters())
            count += master->fileFormat() == fileFormat;
        return count;
    }

    // The master scan: reads each accepted master's file once, stores its
    // versions and reports progress; a cancelled scan returns the masters
    // finished so far.
    std::vector<MasterDefinitionPtr> scanMasters(CancellationTokenRef token, const Predicate& accepts) {
        // This is a reference to the reader's own map, so the scan's writes are visible to the
        // other functions at once.
        auto& live = fsMasters();
        if (masterFullyLoaded()) {
            std::vector<FSMasterPtr> kept;
            for (const auto& [uuid, master] : live)
                if (!accepts || accepts(*master))
                    kept.push_back(master);
            // Nothing is read from disk here, but progress is still reported for each accepted
            // master: with four of them the values are 0.25, 0.5, 0.75 and 1.
            for (std::size_t i = 0; i < kept.size(); ++i)
                reportRead(kept[i], static_cast<double>(i + 1) / static_cast<double>(kept.size()));
            return allMasters();
        }
        std::size_t processed = 0;
        std::vector<std::string> processedUuids;
        // The loop walks a copy because its body writes to the live map, and an entry inserted
        // there could otherwise be visited again. The copy holds pointers, so the masters
        // themselves are not duplicated.
        const auto snapshot = live;
        for (const auto& [key, entry] : snapshot) {
            // Cancellation is tested between masters, so a file being read is finished first. This
            // exit leaves the loaded flag alone, and the next scan starts over from the first
            // entry.
            if (token && token->isCancelled()) {
                std::vector<MasterDefinitionPtr> done;
                for (const auto& uuid : processedUuids)
                    if (auto it = live.find(uuid); it != live.end())
                        done.push_back(it->second);
                return done;
            }
            if (accepts && !accepts(*entry))
                continue;
            FSMasterPtr master = entry;
            if constexpr (ReadsMasterFile<FSMaster>) {
                // Skipping metadata also skips the raw data, while the raw data flag leaves out
                // loadRawData alone.
                if (!_skipReadMetadataFromDisk) {
                    // Entries are shared and const, and others may still hold them. Reading into a
                    // copy leaves those holders with an unchanged object; the new one reaches them
                    // when they next ask the reader.
                    auto copy = std::make_shared<FSMaster>(*entry);
                    if (!_skipReadRAWDataFromDisk)
                        copy->loadRawData();
                    copy->loadMetadata(_restrictMetadataReadToGeometry);
                    master = copy;
                }
            }
            // The new master goes into the map before its versions are gathered, so a lookup made
            // on the way finds the master that has read its file.
            live[master->uuid()] = master;
            storeVersions(master);
            ++processed;
            processedUuids.push_back(master->uuid());
            // The report comes after the versions are stored, so a listener can already ask for
            // them. The fifth of 20 masters reports 0.25.
            reportRead(master, static_cast<double>(processed) / static_cast<double>(live.size()));
        }
        setMasterFullyLoaded(true);
        return allMasters();
    }

    // HasVersions
    std::set<std::string> versionIds() override {
        std::set<std::string> ids;
        for (const auto& version : allFSVersions())
            ids.insert(version->uuid());
        return ids;
    }
    // Starts no master scan of its own and ignores the token; it hands out what the storage holds
    // at the moment. The video counterpart scans first.
    std::vector<VersionDefinitionPtr> versions(CancellationTokenRef) override { return allVersions(); }
    std::optional<std::vector<VersionDefinitionPtr>> versions(const MasterDefinition& master) override {
        auto found = fsVersions(master.uuid());
        // An absent answer is passed on as absent, so that callers can tell it from a master with
        // an empty list of versions.
        if (!found)
            return std::nullopt;
        return std::vector<VersionDefinitionPtr>(found->begin(), found->end());
    }
    VersionDefinitionPtr version(const std::string& uuid) override { return fsVersion(uuid); }
    bool hasVersion(const std::string& uuid) override { return fsVersion(uuid) != nullptr; }
    std::vector<VersionDefinitionPtr> allVersions() {
        auto all = allFSVersions();
        return std::vector<VersionDefinitionPtr>(all.begin(), all.end());
    }
    std::optional<Platform::Date> earliestVersionCaptureDate() { return captureDateBound(true); }
    std::optional<Platform::Date> latestVersionCaptureDate() { return captureDateBound(false); }

    // HasIncrementalVersions
    std::vector<VersionDefinitionPtr> incrementalVersions(const MasterDefinition& master) override {
        // The master scan takes the versions to store from this function, so a reader that gets
        // them from the file overrides it. By default it returns what the storage already has,
        // with an absent answer turned into an empty list.
        return versions(master).value_or(std::vector<VersionDefinitionPtr>{});
    }
    std::int64_t incrementalMasterCount() override { return static_cast<std::int64_t>(fsMasters().size()); }

private:
    std::vector<MasterDefinitionPtr> allMasters() {
        std::vector<MasterDefinitionPtr> all;
        for (const auto& [uuid, master] : fsMasters())
            all.push_back(master);
        return all;
    }

    // Stored only when every version is one of the reader's own.
    void storeVersions(const FSMasterPtr& master) {
        auto found = incrementalVersions(*master);
        // With nothing found the storage is not touched, so versions it already holds for this
        // master remain.
        if (found.empty())
            return;
        std::vector<FSVersionPtr> own;
        // All versions are converted before the first one is stored. If the second of three is of
        // another type, none of the three is stored, and the master is not left with part of its
        // versions.
        for (const auto& version : found) {
            auto typed = std::dynamic_pointer_cast<const FSVersion>(version);
            if (!typed)
                return;
            own.push_back(std::move(typed));
        }
        for (const auto& version : own)
            setFSVersion(version, version->uuid(), master);
    }

    // Versions without a capture date are ignored, and the result is absent when no version has
    // one. The comparison is strict, so of equal dates the first found stays.
    std::optional<Platform::Date> captureDateBound(bool earliest) {
        std::optional<Platform::Date> bound;
        for (const auto& version : allFSVersions())
            if (auto date = version->captureDate())
                if (!bound || (earliest ? *date < *bound : *date > *bound))
                    bound = date;
        return bound;
    }
};

// The organisation-folder operations of a reader that keeps its folders in
// `fsFolders()`. `FSFolder` derives from OrganizationFolder.
template <typename FSFolder> class HasFSFolders : public virtual HasOrganizationFolders {
public:
    using FSFolderPtr = std::shared_ptr<const FSFolder>;
    virtual std::map<std::string, FSFolderPtr>& fsFolders() = 0;

    std::vector<std::string> organizationFolderIds() override {
        std::vector<std::string> ids;
        for (const auto& [id, folder] : fsFolders())
            ids.push_back(id);
        return ids;
    }
    OrganizationFolderPtr organizationFolder(const std::string& id) override {
        auto& all = fsFolders();
        auto it = all.find(id);
        return it == all.end() ? nullptr : it->second;
    }
    std::vector<OrganizationFolderPtr> organizationFolders() override {
        std::vector<OrganizationFolderPtr> all;
        for (const auto& [id, folder] : fsFolders())
            all.push_back(folder);
        return all;
    }
    // The first folder holding the version.
    OrganizationFolderPtr organizationFolderContainingVersion(const std::string& versionUuid) {
        // The map is walked in the order of its ids, so the lowest id wins when several folders
        // hold the version. Folders of a kind that carries no versions fail the cast and are
        // skipped.
        for (const auto& [id, folder] : fsFolders())
            if (auto withVersions = std::dynamic_pointer_cast<const OrganizationFolderWithVersions>(folder))
                if (withVersions->versionsUuids().count(versionUuid))
                    return folder;
        return nullptr;
    }
};

// A video master of a folder-style reader that reads its own file.
template <typename T>
concept ReadsVideoFile = requires(T& video, bool restrict) { video.loadVideoMetadata(restrict); };
// An item whose file gives its last edit date.
template <typename T>
concept IsEditable = requires(const T& item) {
    { item.lastEditedDate() } -> std::convertible_to<std::optional<Platform::Date>>;
};

// The video operations of a reader that keeps its video masters in
// `fsVideoMasters()` and supplies its video-version storage. The scan reads
// videos concurrently; everything it changes in the reader happens under
// `stateLock`, and the version storage must accept concurrent calls.
template <typename FSVideoMaster, typename FSVideoVersion>
class HasFSVideoMastersAndVersions : public virtual FSCatalogHelper, public virtual HasIncrementalVideoVersions {
public:
    using FSVideoMasterPtr = std::shared_ptr<const FSVideoMaster>;
    using FSVideoVersionPtr = std::shared_ptr<const FSVideoVersion>;
    using Predicate = std::function<bool(const VideoMasterDefinition&)>;
    static constexpr const char* scanningQueueLabel = "io.tavik.catalogkit.videoMasterScanning";

    // The functions here touch this map under the state lock, because scan items on other threads
    // write to it. A reader's own code has to take the lock as well while a scan may be running.
    virtual std::map<std::string, FSVideoMasterPtr>& fsVideoMasters() = 0;
    virtual FSVideoVersionPtr fsVideoVersion(const std::string& uuid) = 0;
    virtual std::optional<std::vector<FSVideoVersionPtr>> fsVideoVersions(const std::string& videoMasterUuid) = 0;
    virtual void setFSVideoVersion(const FSVideoVersionPtr& version, const std::string& uuid,
                                   const FSVideoMasterPtr& videoMaster) = 0;
    virtual std::vector<FSVideoVersionPtr> allFSVideoVersions() = 0;
    // Called for a video dropped by the scan; the folder reader forgets its versions.
    virtual void videoMasterWasDropped(const std::string&) {}
    // Called with a kept video and its versions, before its progress is reported.
    virtual void videoVersionsWereStored(const FSVideoMaster&, const std::vector<FSVideoVersionPtr>&) {}

    // HasVideos
    std::vector<VideoMasterDefinitionPtr> videos(CancellationTokenRef token) override {
        // Results are asked for, so the second value is present and value_or merely unwraps it.
        return scanVideoMasters(token, Predicate(), true, std::nullopt).second.value_or(
            std::vector<VideoMasterDefinitionPtr>{});
    }
    std::set<std::string> videoIds() override {
        return withStateLock([&] {
            std::set<std::string> ids;
            for (const auto& [uuid, video] : fsVideoMasters())
                ids.insert(uuid);
            return ids;
        });
    }
    VideoMasterDefinitionPtr videoMaster(const std::string& uuid) override {
        // The pointer is copied while the lock is held, so the video stays valid for the caller
        // even if the scan then drops or replaces it.
        return withStateLock([&]() -> VideoMasterDefinitionPtr {
            auto it = fsVideoMasters().find(uuid);
            return it == fsVideoMasters().end() ? nullptr : it->second;
        });
    }
    std::vector<std::string> videoFolders() override {
        return withStateLock([&] {
            std::set<std::string> folders;
            for (const auto& [uuid, video] : fsVideoMasters())
                if (auto path = video->masterPath())
                    folders.insert(std::filesystem::path(*path).parent_path().string());
            return std::vector<std::string>(folders.begin(), folders.end());
        });
    }
    std::optional<std::vector<std::string>> videoFolderPaths(const std::string& containing) override {
        return withStateLock([&] {
            std::vector<std::string> paths;
            // The text is matched as a plain substring anywhere in the path, unlike
            // masterFolderPaths, which compares whole components.
            for (const auto& [uuid, video] : fsVideoMasters())
                if (auto path = video->masterPath(); path && path->find(containing) != std::string::npos)
                    paths.push_back(*path);
            return paths;
        });
    }
    std::vector<MasterRootFolder> videoRootFolders() override { return {MasterRootFolder{_url.string()}}; }
    std::optional<MasterRootFolder> videoRootFolder(const std::string&) override {
        return MasterRootFolder{_url.string()};
    }

    std::vector<VideoMasterDefinitionPtr> videoMasters(CancellationTokenRef token, const Predicate& accepts) {
        return scanVideoMasters(token, accepts, true, std::nullopt)
            .second.value_or(std::vector<VideoMasterDefinitionPtr>{});
    }
    std::int64_t videoMasterCount(CancellationTokenRef token, const std::optional<std::set<std::string>>& filter,
                                  const std::optional<std::set<std::string>>& firstUuids) {
        Predicate accepts;
        // An empty filter counts as no filter. The set is copied into the predicate because the
        // scan items run it on other threads.
        if (filter && !filter->empty())
            accepts = [uuids = *filter](const VideoMasterDefinition& v) { return uuids.count(v.uuid()) > 0; };
        // Counting still reads the files, but it does not put the new copies into the map or mark
        // the videos as loaded, so a later full scan reads them again. The first uuids change the
        // order of work, not the selection.
        return scanVideoMasters(token, accepts, false, firstUuids).first;
    }

    // HasVideoVersions
    std::set<std::string> videoVersionIds() override {
        // No state lock is taken here; the version storage has to cope with concurrent calls by
        // itself.
        std::set<std::string> ids;
        for (const auto& version : allFSVideoVersions())
            ids.insert(version->uuid());
        return ids;
    }
    std::vector<VideoVersionDefinitionPtr> videoVersions(CancellationTokenRef) override {
        videos(nullptr); // scans the videos when they were not yet
        auto all = allFSVideoVersions();
        return std::vector<VideoVersionDefinitionPtr>(all.begin(), all.end());
    }
    std::optional<std::vector<VideoVersionDefinitionPtr>> videoVersions(const VideoMasterDefinition& master) override {
        auto found = fsVideoVersions(master.uuid());
        if (!found)
            return std::nullopt;
        return std::vector<VideoVersionDefinitionPtr>(found->begin(), found->end());
    }
    VideoVersionDefinitionPtr videoVersion(const std::string& uuid) override { return fsVideoVersion(uuid); }

    // HasIncrementalVideoVersions
    std::vector<VideoVersionDefinitionPtr> incrementalVideoVersions(const VideoMasterDefinition& master) override {
        return videoVersions(master).value_or(std::vector<VideoVersionDefinitionPtr>{});
    }
    std::int64_t incrementalVideoMasterCount() override {
        return withStateLock([&] { return static_cast<std::int64_t>(fsVideoMasters().size()); });
    }

    // The video scan: reads the accepted videos a few at a time, drops those
    // whose file gives no edit date, stores versions and reports progress.
    // Returns the number kept and, when results are stored, the videos.
    std::pair<std::int64_t, std::optional<std::vector<VideoMasterDefinitionPtr>>>
    scanVideoMasters(CancellationTokenRef token, const Predicate& accepts, bool storeResults,
                     const std::optional<std::set<std::string>>& firstUuids) {
        if (withStateLock([&] { return videoMasterFullyLoaded(); })) {
            auto all = withStateLock([&] { return values(); });
            std::vector<VideoMasterDefinitionPtr> kept;
            for (const auto& video : all)
                if (!accepts || accepts(*video))
                    kept.push_back(video);
            for (std::size_t i = 0; i < kept.size(); ++i)
                reportRead(kept[i], static_cast<double>(i + 1) / static_cast<double>(kept.size()));
            return {static_cast<std::int64_t>(all.size()), all};
        }
        // The pointers are copied under the lock, so items can replace or erase map entries later
        // without disturbing the loop over the list.
        std::vector<FSVideoMasterPtr> work = withStateLock([&] {
            std::vector<FSVideoMasterPtr> list;
            for (const auto& [uuid, video] : fsVideoMasters())
                list.push_back(video);
            return list;
        });
        // Moves the requested videos to the front and keeps the order within both groups: a, b, c,
        // d with c requested becomes c, a, b, d.
        if (firstUuids)
            std::stable_partition(work.begin(), work.end(),
                                  [&](const FSVideoMasterPtr& v) { return firstUuids->count(v->uuid()) > 0; });

        auto scan = std::make_shared<ScanState>();
        // Leaves two hardware threads free, but uses at least one: 8 threads give 6, 2 give 1, and
        // a reported 0, which means unknown, also gives 1.
        const long limit = std::max(1L, static_cast<long>(std::thread::hardware_concurrency()) - 2);
        Platform::DispatchQueue queue(scanningQueueLabel, Platform::DispatchQueue::Attributes::concurrent, nullptr,
                                      static_cast<std::size_t>(limit));
        Platform::DispatchGroup group;
        // A slot is taken before an item is queued, so at most this many items are pending.
        // Without it the loop would queue the whole list at once, and cancelling would no longer
        // hold back the rest.
        Platform::DispatchSemaphore slots(limit);
        std::weak_ptr<HasFSVideoMastersAndVersions> weak = selfForScan();
        for (std::size_t index = 0; index < work.size(); ++index) {
            if (token && token->isCancelled())
                break;
            // A wait that times out is simply repeated, so the hour is no limit on how long a
            // video may take.
            while (slots.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
            }
            // Entered before the item is queued. If the item entered the group itself, the final
            // wait could find the group empty and return too early.
            group.enter();
            auto video = work[index];
            const double total = static_cast<double>(work.size());
            // The item owns copies of all it uses and holds the reader weakly, so it does nothing
            // if the reader is gone. The copies of slots and group must refer to the same
            // underlying objects as the originals. Signal and leave have to run for every item,
            // even without a reader, or the waiting loops would not end.
            queue.async([weak, video, total, accepts, storeResults, scan, slots, group] {
                if (auto reader = weak.lock())
                    reader->scanOne(video, total, accepts, storeResults, *scan);
                slots.signal();
                group.leave();
            });
        }
        // A cancelled scan waits here too, so items already started are finished and the counters
        // can be read below without the lock.
        while (group.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
        }
        if (!storeResults)
            return {scan->kept, std::nullopt};
        // The token is asked again after the wait, so a cancellation that arrives after the last
        // item was queued still counts, and the videos are not marked as loaded.
        const bool cancelled = token && token->isCancelled();
        return withStateLock([&]() -> std::pair<std::int64_t, std::optional<std::vector<VideoMasterDefinitionPtr>>> {
            setVideoMasterFullyLoaded(!cancelled);
            if (!cancelled)
                return {scan->kept, values()};
            std::vector<VideoMasterDefinitionPtr> done;
            // The uuids stand in the order in which the items finished, not in map order, so a
            // cancelled scan can return its videos in a different order each time.
            for (const auto& uuid : scan->keptUuids)
                if (auto it = fsVideoMasters().find(uuid); it != fsVideoMasters().end())
                    done.push_back(it->second);
            return {scan->kept, done};
        });
    }

protected:
    // The reader as a shared object, so that work items hold it weakly.
    virtual std::shared_ptr<HasFSVideoMastersAndVersions> selfForScan() = 0;

private:
    // Shared by all items of one scan and changed under the state lock. The processed count
    // includes rejected and dropped videos and drives the progress; the kept count is the scan's
    // result.
    struct ScanState {
        std::int64_t processed = 0;
        std::int64_t kept = 0;
        std::vector<std::string> keptUuids;
    };

    // Takes no lock itself, so the caller must hold the state lock.
    std::vector<VideoMasterDefinitionPtr> values() {
        std::vector<VideoMasterDefinitionPtr> all;
        for (const auto& [uuid, video] : fsVideoMasters())
            all.push_back(video);
        return all;
    }

    // Runs on a queue thread, several at a time. The pointer is taken by value because it is
    // replaced by the copy that has read its file.
    void scanOne(FSVideoMasterPtr video, double total, const Predicate& accepts, bool storeResults,
                 ScanState& scan) {
        if (accepts && !accepts(*video)) {
            // A rejected video still counts as processed, because the total is the length of the
            // whole work list: with 10 videos of which 3 are rejected, the count still reaches 10.
            withStateLock([&] { ++scan.processed; });
            return;
        }
        // The choice is made at compile time. A type with its own loader uses that; otherwise a
        // type with file properties loads those; any other type passes through unread. In each
        // case a copy is filled, since the original may be in use elsewhere.
        if constexpr (ReadsVideoFile<FSVideoMaster>) {
            if (!_skipReadMetadataFromDisk) {
                auto copy = std::make_shared<FSVideoMaster>(*video);
                copy->loadVideoMetadata(_restrictMetadataReadToGeometry);
                video = copy;
            }
        } else if constexpr (std::is_base_of_v<HasVideoMasterFileProperties, FSVideoMaster>) {
            if (!_skipReadMetadataFromDisk) {
                auto copy = std::make_shared<FSVideoMaster>(*video);
                copy->loadVideoFileProperties();
                video = copy;
            }
        }
        // With reading switched off there is no fresh edit date to judge by, so every accepted
        // video is kept. With reading on, a video stays just when it has an edit date, so its type
        // must offer lastEditedDate.
        bool kept = _skipReadMetadataFromDisk;
        if constexpr (IsEditable<FSVideoMaster>) {
            if (!kept)
                kept = video->lastEditedDate().has_value();
        }
        // Counting, storing and computing the progress happen in one locked step, so each item
        // gets a value of its own: the third of 12 to arrive gets 0.25. The reports are sent after
        // the lock is released and can therefore arrive out of order.
        const double progress = withStateLock([&] {
            ++scan.processed;
            if (kept) {
                ++scan.kept;
                scan.keptUuids.push_back(video->uuid());
                if (storeResults)
                    fsVideoMasters()[video->uuid()] = video;
            }
            return static_cast<double>(scan.processed) / total;
        });
        // A dropped video leaves the map first, then the hook is called without the lock, so the
        // hook can take the lock itself. No progress is reported for it, although it was counted.
        if (!kept) {
            withStateLock([&] { fsVideoMasters().erase(video->uuid()); });
            videoMasterWasDropped(video->uuid());
            return;
        }
        // Called without the lock, since the default goes on to the version storage, which other
        // items may be using at the same moment.
        auto found = incrementalVideoVersions(*video);
        std::vector<FSVideoVersionPtr> own;
        for (const auto& version : found) {
            auto typed = std::dynamic_pointer_cast<const FSVideoVersion>(version);
            if (!typed) {
                // One version of another type empties the list, so either all versions of a video
                // are stored or none, and the hook below is then not called.
                own.clear();
                break;
            }
            own.push_back(std::move(typed));
        }
        for (const auto& version : own)
            setFSVideoVersion(version, version->uuid(), video);
        if (!own.empty())
            videoVersionsWereStored(*video, own);
        // Reported last, so a listener finds the versions already stored. The value was computed
        // before they were gathered.
        reportRead(video, progress);
    }
};

} // namespace CatalogKit
