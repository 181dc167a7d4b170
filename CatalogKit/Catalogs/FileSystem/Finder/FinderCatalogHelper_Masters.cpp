/*
 * Scans the photo masters of a folder catalog, derives their versions from side car files, and
 * answers queries about masters, versions and organization folders. A scan copies the matching
 * records under stateLock, hands them to a bounded set of workers, and waits for them to finish.
 * Each worker reads one file, writes its size, versions and folder links back to the shared maps,
 * and then reports progress. The queries take the same lock and return copies, so callers can keep
 * results while a scan goes on. Once the masters count as fully loaded, later scans are answered
 * from the stored records without reading files.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionStore.h"
#include "CatalogKit/Catalogs/FileSystem/FSPaths.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/MasterXmp.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/On1SideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

namespace CatalogKit {

namespace fs = std::filesystem;

// The shared counts and results of one master scan, behind their own lock.
struct MasterScanState {
    std::mutex mutex;
    // Counts finished masters, dropped ones included, so that progress still reaches 1 when some
    // files are dropped.
    std::int64_t processed = 0;
    std::int64_t kept = 0;
    // Filled only when the caller asked for results; a counting scan leaves it empty.
    std::map<std::string, MasterDefinitionPtr> results;
};

namespace {

// Unset when the attributes hold no modification date; callers then leave the file out of date
// comparisons.
std::optional<Platform::Date> modificationDate(const std::string& path) {
    const auto attributes = getFileAttributes(path);
    auto it = attributes.find("NSFileModificationDate");
    if (it == attributes.end())
        return std::nullopt;
    return it->second.date;
}

// The date a version is ordered by: its edit date, else its capture date, else now.
Platform::Date versionDateKey(const FinderVersionDefinition& version) {
    if (version.lastEditedDate)
        return *version.lastEditedDate;
    if (version.fsMetadata && version.fsMetadata->_exif) {
        const auto& exif = *version.fsMetadata->_exif;
        if (exif._originalDateLocal)
            return *exif._originalDateLocal;
        if (exif._captureDateLocal)
            return *exif._captureDateLocal;
    }
    // An undated version therefore ranks as newer than those with a past date.
    return Platform::now();
}

} // namespace

// Leaves two cores free but gives at least one worker: 8 cores give 6, and 2 give 1.
// hardware_concurrency may return 0 when the count is unknown; the signed cast turns that into -2,
// and so 1, where unsigned arithmetic would wrap to a huge number.
std::size_t FinderCatalogHelper::scanConcurrency() {
    const auto cores = static_cast<long>(std::thread::hardware_concurrency());
    return static_cast<std::size_t>(std::max(1L, cores - 2));
}

// Returns null for a path of unknown type and for a type outside the set to parse, so callers must
// check the result.
std::shared_ptr<SideCarDefinition> FinderCatalogHelper::sideCarDefinition(const std::string& atPath,
                                                                          const std::string& masterPath) const {
    const auto type = SideCarTypes::ofPath(atPath);
    if (!type || !_sideCarTypeToParse.contains(*type))
        return nullptr;
    switch (*type) {
    case SideCarType::noneOrUnmanaged: return nullptr;
    case SideCarType::xmp:
    case SideCarType::xmpNitro: return XmpSideCarDefinition::make(atPath, masterPath);
    case SideCarType::on1: return On1SideCarDefinition::make(atPath, masterPath);
    case SideCarType::dxo: return DxoSideCarDefinition::make(SideCarType::dxo, atPath, masterPath);
    }
    return nullptr;
}

// Gives the most recently modified XMP to the ON1 and DxO definitions whose own file is older.
// With an XMP saved at 12:00, an ON1 file from 11:00 receives it, while one from 12:00 or later
// keeps its own state. The order and number of definitions stay the same.
std::vector<std::shared_ptr<SideCarDefinition>>
FinderCatalogHelper::attachNewestXmp(std::vector<std::shared_ptr<SideCarDefinition>> definitions) {
    std::optional<MasterXmp> newest;
    for (const auto& definition : definitions) {
        auto xmp = std::dynamic_pointer_cast<XmpSideCarDefinition>(definition);
        if (!xmp)
            continue;
        auto date = modificationDate(xmp->fullPath());
        // The strict comparison means that, of two XMP files with equal dates, the first in the
        // list is used.
        if (date && (!newest || *date > newest->modificationDate))
            newest = MasterXmp{xmp, *date};
    }
    if (!newest)
        return definitions;
    for (auto& definition : definitions) {
        if (!dynamic_cast<HasMasterXmp*>(definition.get()))
            continue;
        auto own = modificationDate(definition->fullPath());
        if (!own || *own >= newest->modificationDate)
            continue;
        // The setter's result replaces the list entry, so code after this loop must use the
        // returned list rather than definitions fetched earlier.
        if (auto on1 = std::dynamic_pointer_cast<On1SideCarDefinition>(definition)) {
            definition = on1->settingMasterXmp(newest);
        } else if (auto dxo = std::dynamic_pointer_cast<DxoSideCarDefinition>(definition)) {
            definition = dxo->settingMasterXmp(newest);
        }
    }
    return definitions;
}

// Builds the versions of one master from its side cars without storing them. The newest XMP has to
// be attached before sideCarVersions() is called, so that the ON1 and DxO definitions asked for
// versions are the ones already carrying it.
std::vector<FinderVersionDefinition> FinderCatalogHelper::scanVersions(const FinderMasterDefinition& master) const {
    std::vector<std::shared_ptr<SideCarDefinition>> definitions;
    for (const auto& url : master.sideCars)
        if (auto definition = sideCarDefinition(url.string(), master.url.string()))
            definitions.push_back(std::move(definition));
    definitions = attachNewestXmp(std::move(definitions));
    std::vector<SideCarVersion> sideCarVersions;
    for (const auto& definition : definitions)
        for (auto& version : definition->sideCarVersions())
            sideCarVersions.push_back(std::move(version));

    const auto& options = configuration();
    using Kind = CatalogHelperConfigurationOption::Kind;
    // Without any side car version, the photo is still represented by one plain version, unless
    // the configuration asks for photos with side cars only.
    if (sideCarVersions.empty()) {
        if (options.contains(Kind::finderExcludeVersionWithoutAppSpecificSideCar))
            return {};
        return {FinderVersionDefinition::make(master, std::nullopt, std::nullopt)};
    }
    auto previewsOf = [this](const SideCarVersion& version) {
        return version.sideCarDef->getPreviews(version, this);
    };
    // Drops XMP versions when there are others to show. A single version is left as it is, even an
    // XMP one, and xmpNitro is a separate type that this test keeps.
    if (sideCarVersions.size() >= 2 && options.contains(Kind::finderExcludeXmpVersion)) {
        std::vector<SideCarVersion> kept;
        for (const auto& version : sideCarVersions)
            if (version.sideCarDef->sideCarType() != SideCarType::xmp)
                kept.push_back(version);
        // Every version came from XMP, so one is kept: that of the most recently modified file. If
        // none of the files has a date, a plain version without side car stands in.
        if (kept.empty()) {
            std::optional<std::pair<SideCarVersion, Platform::Date>> latest;
            for (const auto& version : sideCarVersions)
                if (auto date = modificationDate(version.sideCarDef->fullPath()))
                    if (!latest || *date > latest->second)
                        latest = std::make_pair(version, *date);
            if (!latest)
                return {FinderVersionDefinition::make(master, std::nullopt, std::nullopt)};
            return {FinderVersionDefinition::make(master, latest->first, previewsOf(latest->first))};
        }
        sideCarVersions = std::move(kept);
    }
    std::vector<FinderVersionDefinition> versions;
    for (const auto& version : sideCarVersions)
        versions.push_back(FinderVersionDefinition::make(master, version, previewsOf(version)));
    const bool hasMasterVersion =
        std::any_of(versions.begin(), versions.end(), [](const auto& v) { return v.isMasterVersion; });
    // When no version is marked as the master version, the newest one gets the mark and the list
    // is sorted newest first. If one is marked already, the side car order is kept.
    if (!versions.empty() && !hasMasterVersion) {
        std::vector<std::pair<Platform::Date, FinderVersionDefinition>> keyed;
        for (auto& version : versions)
            keyed.emplace_back(versionDateKey(version), std::move(version));
        // Stable, so versions with equal dates stay in side car order and the choice of master
        // version is repeatable.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        versions.clear();
        for (auto& [key, version] : keyed)
            versions.push_back(std::move(version));
        versions.front().isMasterVersion = true;
    }
    return versions;
}

std::optional<FinderVersionDefinition> FinderCatalogHelper::fsVersion(const std::string& uuid) const {
    std::lock_guard lock(stateLock);
    return FinderVersionStore::find(_versionsByMasterId, uuid);
}

std::optional<std::vector<FinderVersionDefinition>>
FinderCatalogHelper::fsVersions(const std::string& masterUuid) const {
    std::lock_guard lock(stateLock);
    return FinderVersionStore::ofMaster(_versionsByMasterId, masterUuid);
}

void FinderCatalogHelper::setFSVersion(const FinderVersionDefinition& version, const std::string& uuid,
                                       const FinderMasterDefinition& master) {
    auto copy = version;
    copy.update(master);
    // Written at once under the lock: a read after the call sees it.
    std::lock_guard lock(stateLock);
    // The outer key is read after update() and before the record is moved, since std::move is only
    // a cast and the assignment itself runs last.
    _versionsByMasterId[copy.masterUuid][uuid] = std::move(copy);
}

std::vector<FinderVersionDefinition> FinderCatalogHelper::allFSVersions() const {
    std::lock_guard lock(stateLock);
    return FinderVersionStore::all(_versionsByMasterId);
}

std::set<std::string> FinderCatalogHelper::versionIds() {
    // The ids alone, without copying every version.
    std::lock_guard lock(stateLock);
    return FinderVersionStore::uuids(_versionsByMasterId);
}

std::vector<VersionDefinitionPtr> FinderCatalogHelper::versions(CancellationTokenRef) {
    std::vector<VersionDefinitionPtr> all;
    for (auto& version : allFSVersions())
        all.push_back(std::make_shared<FinderVersionItem>(std::move(version)));
    return all;
}

// Unset means that nothing is stored for this master; it does not trigger a scan.
std::optional<std::vector<VersionDefinitionPtr>> FinderCatalogHelper::versions(const MasterDefinition& master) {
    auto found = fsVersions(master.uuid());
    if (!found)
        return std::nullopt;
    std::vector<VersionDefinitionPtr> items;
    for (auto& version : *found)
        items.push_back(std::make_shared<FinderVersionItem>(std::move(version)));
    return items;
}

VersionDefinitionPtr FinderCatalogHelper::version(const std::string& uuid) {
    auto found = fsVersion(uuid);
    return found ? std::make_shared<FinderVersionItem>(std::move(*found)) : nullptr;
}

// Prefers the stored versions and falls back to reading the side cars. Versions found that way are
// returned but not stored, and a master of another item type yields an empty list.
std::vector<VersionDefinitionPtr> FinderCatalogHelper::incrementalVersions(const MasterDefinition& master) {
    if (auto stored = versions(master))
        return *stored;
    const auto* own = dynamic_cast<const FinderMasterItem*>(&master);
    if (!own)
        return {};
    std::vector<VersionDefinitionPtr> items;
    for (auto& version : scanVersions(own->record()))
        items.push_back(std::make_shared<FinderVersionItem>(std::move(version)));
    return items;
}

// Decides from the record alone whether a master is worth scanning. It is called with stateLock
// held, so it should stay free of file access.
bool FinderCatalogHelper::shouldScanMaster(const FinderMasterDefinition& master) const {
    if (configuration().contains(CatalogHelperConfigurationOption::Kind::finderExcludeVersionWithoutAppSpecificSideCar)) {
        if (master.sideCars.empty())
            return false;
        // A lone XMP does not count as app-specific, so such a master is refused; an XMP next to
        // an ON1 file passes this test.
        if (master.sideCars.size() == 1 && SideCarTypes::ofPath(master.sideCars.front()) == SideCarType::xmp)
            return false;
    }
    if (!_hasSideCarFiltering)
        return true;
    // One side car of a wanted type is enough, whatever the others are.
    for (auto type : master.sideCarTypes())
        if (_sideCarTypeToParse.contains(type))
            return true;
    return false;
}

// Returns the number of masters kept and, if storeResults is set or the catalog is already loaded,
// the masters themselves. It blocks until the submitted workers are done, even after a
// cancellation.
std::pair<std::int64_t, std::optional<std::vector<MasterDefinitionPtr>>>
FinderCatalogHelper::scanMasters(CancellationTokenRef token, const MasterFilter& filter, bool storeResults,
                                 const std::optional<std::set<std::string>>& uuidsFirst) {
    std::vector<FinderMasterDefinition> selected;
    bool fullyLoaded = false;
    {
        std::lock_guard lock(stateLock);
        for (const auto& [uuid, master] : _masters) {
            if (!shouldScanMaster(master))
                continue;
            // The filter runs under stateLock, so it should be quick and decide from the item it
            // is given.
            if (filter && !filter(FinderMasterItem(master)))
                continue;
            selected.push_back(master);
        }
        fullyLoaded = _masterFullyLoaded;
    }
    // Nothing is read from disk here, yet progress is still reported per item, so listeners see
    // the same kind of sequence: four items give 0.25, 0.5, 0.75 and 1.
    if (fullyLoaded) {
        std::vector<MasterDefinitionPtr> items;
        for (const auto& master : selected)
            items.push_back(std::make_shared<FinderMasterItem>(master));
        for (std::size_t i = 0; i < items.size(); ++i)
            reportRead(items[i], static_cast<double>(i + 1) / static_cast<double>(items.size()));
        return {static_cast<std::int64_t>(items.size()), items};
    }
    // Moves the requested masters to the front so that they are submitted first; both groups keep
    // their relative order.
    if (uuidsFirst && !uuidsFirst->empty())
        std::stable_partition(selected.begin(), selected.end(),
                              [&](const FinderMasterDefinition& m) { return uuidsFirst->contains(m.uuid); });

    auto scan = std::make_shared<MasterScanState>();
    const auto limit = scanConcurrency();
    Platform::DispatchQueue queue("io.tavik.catalogkit.masterScanning", Platform::DispatchQueue::Attributes::concurrent,
                                  nullptr, limit);
    Platform::DispatchGroup group;
    Platform::DispatchSemaphore slots(static_cast<long>(limit));
    std::weak_ptr<FinderCatalogHelper> weak = weak_from_this();
    const double total = static_cast<double>(selected.size());
    for (const auto& master : selected) {
        // Checked before each submission. As the loop waits for a free slot, few masters are
        // queued at a time and a cancellation takes effect early.
        if (token && token->isCancelled())
            break;
        // A timeout just starts another wait, so a slow file delays the loop but does not let it
        // exceed the limit.
        while (slots.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
        }
        // Entered before the task is queued; otherwise the wait below could find the group empty
        // and return while work is still pending.
        group.enter();
        queue.async([weak, master, total, storeResults, scan, slots, group]() mutable {
            // If the helper is gone, the read is skipped, but the slot and the group are still
            // released, as the waits above and below depend on it.
            if (auto reader = weak.lock())
                reader->scanMaster(master, total, storeResults, *scan);
            slots.signal();
            group.leave();
        });
    }
    while (group.wait(std::chrono::hours(1)) != Platform::DispatchTimeoutResult::success) {
    }
    std::lock_guard results(scan->mutex);
    if (!storeResults)
        return {scan->kept, std::nullopt};
    const bool cancelled = token && token->isCancelled();
    // A cancelled scan leaves the flag false, so the next call reads files again instead of
    // answering from an incomplete set.
    withStateLock([&] { _masterFullyLoaded = !cancelled; });
    std::vector<MasterDefinitionPtr> masters;
    // The map is ordered by uuid, so the result does not depend on which worker finished first.
    for (const auto& [uuid, master] : scan->results)
        masters.push_back(master);
    return {scan->kept, masters};
}

// Runs on a worker and changes a private copy of the record, taking locks only for short updates.
// A master is either dropped from the catalog or has its size, versions and folder links stored
// before it is reported.
void FinderCatalogHelper::scanMaster(const FinderMasterDefinition& source, double total, bool storeResults,
                                     MasterScanState& scan) {
    auto m = source;
    if (!_skipReadRAWDataFromDisk)
        m.computeCCT();
    bool dropped = false;
    if (!_skipReadMetadataFromDisk) {
        m.loadFileProperties();
        readEmbeddedKeywords(m);
        // A file with no edit date after its properties were loaded is taken out of the catalog.
        // When metadata reading is skipped, nothing is dropped.
        dropped = !m.lastEditedDate;
    }
    auto item = std::make_shared<FinderMasterItem>(m);
    double fraction = 0;
    {
        std::lock_guard lock(scan.mutex);
        ++scan.processed;
        if (!dropped) {
            ++scan.kept;
            if (storeResults)
                scan.results[m.uuid] = item;
        }
        // Computed under the mutex so that each worker gets its own value: the third of four to
        // finish gets 0.75. Reports are sent later without the lock and may arrive out of order.
        fraction = static_cast<double>(scan.processed) / total;
    }
    if (dropped) {
        std::lock_guard lock(stateLock);
        _masters.erase(m.uuid);
        _versionsByMasterId.erase(m.uuid);
        return;
    }
    {
        // Only the size goes back to the store, so the catalog's size is known
        // after a scan; the rest of the read copy leaves with the trigger.
        std::lock_guard lock(stateLock);
        // Looked up again because the master may have been forgotten while its file was being
        // read; it must not be added back.
        if (auto it = _masters.find(m.uuid); it != _masters.end())
            it->second.fileSize = m.fileSize;
    }
    auto found = fsVersions(m.uuid);
    // Stored versions win; the side cars are parsed only when none are stored for this master.
    auto versions = found ? std::move(*found) : scanVersions(m);
    for (auto& version : versions) {
        // Must come before the lookup below, because the change tag is the number of keywords
        // recorded for the version.
        readEmbeddedKeywords(version);
        const auto known = keywords(version.uuid);
        version.changeTag = known ? static_cast<std::int64_t>(known->size()) : 0;
        setFSVersion(version, version.uuid, m);
    }
    if (const auto folder = _integrity.folder(m.url.parent_path())) {
        std::lock_guard lock(stateLock);
        for (const auto& version : versions) {
            // The link is recorded even if no folder record exists yet; the folder's own set of
            // versions is extended only when there is one.
            _folderUuidByVersionUuid[version.uuid] = folder->uuid;
            if (auto it = _organizationFolders.find(folder->uuid); it != _organizationFolders.end())
                it->second.versionsUuids.insert(version.uuid);
        }
    }
    // Sent last and with no lock held, so a listener can already query the versions of this
    // master.
    reportRead(item, fraction);
}

std::vector<MasterDefinitionPtr> FinderCatalogHelper::masters(CancellationTokenRef token) {
    return scanMasters(token, nullptr, true, std::nullopt).second.value_or(std::vector<MasterDefinitionPtr>{});
}

// An unset filter means all masters, while an empty list matches none.
std::vector<MasterDefinitionPtr> FinderCatalogHelper::masters(CancellationTokenRef token,
                                                              const std::optional<std::vector<std::string>>& filter) {
    if (!filter)
        return masters(token);
    std::set<std::string> uuids(filter->begin(), filter->end());
    auto accepts = [uuids](const MasterDefinition& m) { return uuids.contains(m.uuid()); };
    return scanMasters(token, accepts, true, std::nullopt).second.value_or(std::vector<MasterDefinitionPtr>{});
}

// Counts the matching masters without collecting them, so a scan started here does not mark the
// catalog as fully loaded.
std::int64_t FinderCatalogHelper::parseMasters(CancellationTokenRef token,
                                               const std::optional<std::set<std::string>>& filter) {
    MasterFilter accepts;
    if (filter)
        accepts = [uuids = *filter](const MasterDefinition& m) { return uuids.contains(m.uuid()); };
    return scanMasters(token, accepts, false, std::nullopt).first;
}

std::vector<std::string> FinderCatalogHelper::masterFolders() {
    std::lock_guard lock(stateLock);
    // The set removes repeats, as many masters share a folder, and gives the result in sorted
    // order.
    std::set<std::string> folders;
    for (const auto& [uuid, master] : _masters)
        folders.insert(master.url.parent_path().string());
    return {folders.begin(), folders.end()};
}

// Returns the paths of the master files inside root, not the paths of their folders.
std::vector<std::string> FinderCatalogHelper::masterFolderPaths(const std::string& root) {
    std::lock_guard lock(stateLock);
    std::vector<std::string> paths;
    for (const auto& [uuid, master] : _masters)
        if (pathIsInside(master.url.string(), root))
            paths.push_back(master.url.string());
    return paths;
}

std::set<std::string> FinderCatalogHelper::masterIds() {
    std::lock_guard lock(stateLock);
    std::set<std::string> ids;
    for (const auto& [uuid, master] : _masters)
        ids.insert(uuid);
    return ids;
}

MasterDefinitionPtr FinderCatalogHelper::master(const std::string& uuid) {
    auto found = masterRecord(uuid);
    return found ? std::make_shared<FinderMasterItem>(std::move(*found)) : nullptr;
}

std::optional<FinderMasterDefinition> FinderCatalogHelper::masterRecord(const std::string& uuid) const {
    std::lock_guard lock(stateLock);
    auto it = _masters.find(uuid);
    if (it == _masters.end())
        return std::nullopt;
    return it->second;
}

// Masters whose size is not known yet count as 0, so the total grows as a scan fills the sizes in.
// The second value is left unset.
std::pair<std::uint64_t, std::optional<std::uint64_t>> FinderCatalogHelper::totalMasterFileSize() {
    std::lock_guard lock(stateLock);
    std::uint64_t total = 0;
    for (const auto& [uuid, master] : _masters)
        total += master.fileSize.value_or(0);
    return {total, std::nullopt};
}

std::uint64_t FinderCatalogHelper::totalFilesSize() const {
    std::lock_guard lock(stateLock);
    std::uint64_t total = 0;
    for (const auto& [uuid, master] : _masters)
        total += master.fileSize.value_or(0);
    for (const auto& [uuid, video] : _videoMasters)
        total += video.fileSize.value_or(0);
    return total;
}

std::int64_t FinderCatalogHelper::incrementalMasterCount() {
    std::lock_guard lock(stateLock);
    return static_cast<std::int64_t>(_masters.size());
}

// Both maps change under one lock, so no reader sees the versions of a master that is already
// gone.
void FinderCatalogHelper::forgetMaster(const std::string& uuid) {
    std::lock_guard lock(stateLock);
    _masters.erase(uuid);
    _versionsByMasterId.erase(uuid);
}

// Two lookups, version to folder uuid and then uuid to record; a miss in either gives an unset
// result.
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

std::vector<FinderOrganizationFolder> FinderCatalogHelper::organizationFolderRecords() const {
    std::lock_guard lock(stateLock);
    std::vector<FinderOrganizationFolder> folders;
    for (const auto& [uuid, folder] : _organizationFolders)
        folders.push_back(folder);
    return folders;
}

std::vector<std::string> FinderCatalogHelper::organizationFolderIds() {
    std::lock_guard lock(stateLock);
    std::vector<std::string> ids;
    for (const auto& [uuid, folder] : _organizationFolders)
        ids.push_back(uuid);
    return ids;
}

OrganizationFolderPtr FinderCatalogHelper::organizationFolder(const std::string& uuid) {
    std::lock_guard lock(stateLock);
    auto it = _organizationFolders.find(uuid);
    return it == _organizationFolders.end() ? nullptr : std::make_shared<FinderOrganizationFolderItem>(it->second);
}

// Unset for an unknown folder. A folder counts as root if it has no parent or sits directly under
// the catalog's root folder.
std::optional<bool> FinderCatalogHelper::isRootOrganizationFolder(const std::string& uuid) {
    std::lock_guard lock(stateLock);
    auto it = _organizationFolders.find(uuid);
    if (it == _organizationFolders.end())
        return std::nullopt;
    return it->second.parentUuid.empty() || it->second.parentUuid == _integrity.rootFolder.uuid;
}

std::vector<OrganizationFolderPtr> FinderCatalogHelper::organizationFolders() {
    std::vector<OrganizationFolderPtr> folders;
    for (auto& folder : organizationFolderRecords())
        folders.push_back(std::make_shared<FinderOrganizationFolderItem>(std::move(folder)));
    return folders;
}

// Finds the earliest or the latest capture date, going by the flag. The original date is preferred
// over the capture date, versions with neither are passed over, and the result is unset when no
// version has a date.
std::optional<Platform::Date> FinderCatalogHelper::captureDateRange(bool earliest) const {
    std::optional<Platform::Date> bound;
    for (const auto& version : allFSVersions()) {
        if (!version.fsMetadata || !version.fsMetadata->_exif)
            continue;
        const auto& exif = *version.fsMetadata->_exif;
        const auto date = exif._originalDateLocal ? exif._originalDateLocal : exif._captureDateLocal;
        if (!date)
            continue;
        if (!bound || (earliest ? *date < *bound : *date > *bound))
            bound = date;
    }
    return bound;
}

} // namespace CatalogKit
