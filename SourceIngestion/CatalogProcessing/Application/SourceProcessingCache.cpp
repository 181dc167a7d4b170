/*
 * Looks up one entry per source uuid in a map and reads or changes it under a single mutex. An
 * entry begins with createSourceCache and ends with releaseSourceCache; outside that span stores
 * do nothing and reads come back empty, without an error. Masters and their versions go in
 * together through storeLocked, which also applies the bound, while version structures are
 * appended separately and merge their keywords into the source's structures. Public methods take
 * the lock and the private helpers do not, because std::mutex cannot be locked twice by the same
 * thread.
 */
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"

#include <algorithm>

#include "Platform/Log/Logger.h"

namespace SourceIngestion {

// Structures accumulate in the order of the calls and are not compared with those already there,
// so appending the same one twice keeps both.
void SourceProcessingCache::SourceCache::appendStructureOfVersion(const StructureOfVersionAggregate& structure) {
    structuresOfVersionsAggregatesByMasterUuid[structure.masterUuid].push_back(structure);
    // Keywords are merged only into an aggregate that is already stored; those of structures
    // appended earlier are not added later. For a repeated external id the last keyword wins.
    // Merged keywords also outlive the master, since eviction does not touch this aggregate.
    if (sourceStructureAggregate)
        for (const auto& keyword : structure.keywords)
            sourceStructureAggregate->keywordsByExternalId[keyword.externalId] = keyword;
}

// Takes no lock itself; the cache's method of the same name holds the mutex around it.
void SourceProcessingCache::SourceCache::removeMasters(const std::vector<std::string>& masterUuids) {
    for (const auto& uuid : masterUuids) {
        masterAggregateByUuid.erase(uuid);
        versionsAggregatesByMasterUuid.erase(uuid);
        // The uuid has to leave the order too. Otherwise storing the master again would list it
        // twice, and when the older mention reached the front, the freshly stored master would be
        // evicted ahead of its turn.
        storedOrder.erase(std::remove(storedOrder.begin(), storedOrder.end(), uuid), storedOrder.end());
    }
}

// A bound of 0 is raised to 1. With 0, storeLocked would evict the uuid it had just queued and
// then still insert the master, leaving it in the maps but not in the order, where no later
// eviction could find it.
SourceProcessingCache::SourceProcessingCache(std::shared_ptr<Platform::Logger> logger,
                                             std::size_t maximumMastersPerSource)
    : logger_(std::move(logger)), maximumMastersPerSource_(std::max<std::size_t>(1, maximumMastersPerSource)) {}

// Reads only the logger pointer, which is set at construction, so callers use it before taking the
// mutex and do not hold up other threads while logging. A null logger turns it off.
void SourceProcessingCache::debug(const std::string& line) const {
    if (logger_)
        logger_->logMessage(Platform::LogLevel::debug, line);
}

// Requires the mutex to be held, and the returned pointer may be used only while it still is: a
// release on another thread would destroy the entry. Null means that the source has no entry.
const SourceProcessingCache::SourceCache* SourceProcessingCache::entry(const std::string& sourceUuid) const {
    auto it = sourcesCachesByUuid_.find(sourceUuid);
    return it == sourcesCachesByUuid_.end() ? nullptr : &it->second;
}

// The same lookup for callers that change the entry; const methods get the overload above and so
// cannot modify what they find.
SourceProcessingCache::SourceCache* SourceProcessingCache::entry(const std::string& sourceUuid) {
    auto it = sourcesCachesByUuid_.find(sourceUuid);
    return it == sourcesCachesByUuid_.end() ? nullptr : &it->second;
}

void SourceProcessingCache::createSourceCache(const SourceAggregate& aggregate) {
    debug("[SourceProcessingCache] createSourceCache for source: " + aggregate.source.internalUuid());
    std::lock_guard lock(mutex_);
    // Creating an entry for a source that already has one replaces it whole: the earlier
    // structures, masters, versions and storing order are all dropped.
    sourcesCachesByUuid_.insert_or_assign(aggregate.source.internalUuid(), SourceCache(aggregate));
}

void SourceProcessingCache::releaseSourceCache(const std::string& byUuid) {
    debug("[SourceProcessingCache] releaseSourceCache for source: " + byUuid);
    std::lock_guard lock(mutex_);
    // Releasing an unknown uuid does nothing, so a second release is harmless.
    sourcesCachesByUuid_.erase(byUuid);
}

bool SourceProcessingCache::hasSourceCache(const std::string& bySourceUuid) const {
    std::lock_guard lock(mutex_);
    return entry(bySourceUuid) != nullptr;
}

std::optional<SourceAggregate> SourceProcessingCache::getSourceAggregate(const std::string& bySourceUuid) const {
    debug("[SourceProcessingCache] getSourceCache for source: " + bySourceUuid);
    std::lock_guard lock(mutex_);
    if (auto* cache = entry(bySourceUuid))
        return cache->sourceAggregate;
    return std::nullopt;
}

std::optional<SourceStructuresAggregate>
SourceProcessingCache::getSourceStructuresAggregate(const std::string& bySourceUuid) const {
    debug("[SourceProcessingCache] getSourceStructureCache for source: " + bySourceUuid);
    std::lock_guard lock(mutex_);
    // An entry whose structures were not stored yet also answers nullopt, so the caller cannot
    // tell that case from a missing entry.
    if (auto* cache = entry(bySourceUuid))
        return cache->sourceStructureAggregate;
    return std::nullopt;
}

void SourceProcessingCache::storeSourceStructuresAggregate(const SourceStructuresAggregate& aggregate) {
    std::lock_guard lock(mutex_);
    // Replaces the previous aggregate as a whole, including keywords merged into it by
    // appendStructureOfVersion, unless the new one carries them as well.
    if (auto* cache = entry(aggregate.sourceUuid))
        cache->sourceStructureAggregate = aggregate;
}

// Stores or replaces a master with its versions and keeps the entry within its bound. The caller
// holds the mutex and has already found the entry.
void SourceProcessingCache::storeLocked(SourceCache& cache, const MasterAggregate& master,
                                        const std::vector<VersionAggregate>& versions) {
    const auto& uuid = master.master.internalUuid;
    // Only a master that is not stored yet is queued. Storing a known one again replaces its data
    // but keeps its place, so it does not become younger for eviction.
    if (!cache.masterAggregateByUuid.count(uuid)) {
        cache.storedOrder.push_back(uuid);
        // With a bound of 2 and the order A, B, storing C makes three, so A is dropped and B, C
        // remain. The new uuid is at the back and the bound is at least 1, so it is never the one
        // evicted here.
        while (cache.storedOrder.size() > maximumMastersPerSource_) {
            // A copy, not a reference: pop_front destroys the element, and the uuid is still
            // needed for the three erases.
            auto oldest = cache.storedOrder.front();
            cache.storedOrder.pop_front();
            cache.masterAggregateByUuid.erase(oldest);
            cache.versionsAggregatesByMasterUuid.erase(oldest);
            cache.structuresOfVersionsAggregatesByMasterUuid.erase(oldest);
        }
    }
    cache.masterAggregateByUuid.insert_or_assign(uuid, master);
    cache.versionsAggregatesByMasterUuid.insert_or_assign(uuid, versions);
}

void SourceProcessingCache::storeMasterAggregate(const MasterAggregate& masterAggregate,
                                                 const std::vector<VersionAggregate>& versionsAggregates) {
    std::lock_guard lock(mutex_);
    if (auto* cache = entry(masterAggregate.sourceUuid))
        storeLocked(*cache, masterAggregate, versionsAggregates);
}

std::optional<std::pair<MasterAggregate, std::vector<VersionAggregate>>>
SourceProcessingCache::storeMasterAggregateIfAbsent(const MasterAggregate& masterAggregate,
                                                    const std::vector<VersionAggregate>& versionsAggregates) {
    std::lock_guard lock(mutex_);
    auto* cache = entry(masterAggregate.sourceUuid);
    if (!cache)
        return std::nullopt;
    const auto& uuid = masterAggregate.master.internalUuid;
    // The check and the store share one lock, so of two threads filling the same miss the first
    // one's values stay and both get those back.
    if (!cache->masterAggregateByUuid.count(uuid))
        storeLocked(*cache, masterAggregate, versionsAggregates);
    auto versions = cache->versionsAggregatesByMasterUuid.find(uuid);
    // at() cannot throw here: the master was either present already or has just been stored by
    // storeLocked.
    return std::pair(cache->masterAggregateByUuid.at(uuid),
                     versions == cache->versionsAggregatesByMasterUuid.end() ? std::vector<VersionAggregate>{}
                                                                              : versions->second);
}

std::optional<std::pair<MasterAggregate, std::vector<VersionAggregate>>>
SourceProcessingCache::getMasterWithVersions(const std::string& bySourceUuid, const std::string& masterUuid) const {
    // Separate calls for the master and for its versions could straddle a store by another thread
    // and pair an old master with new versions; one lock rules that out.
    std::lock_guard lock(mutex_);
    auto* cache = entry(bySourceUuid);
    if (!cache)
        return std::nullopt;
    auto master = cache->masterAggregateByUuid.find(masterUuid);
    if (master == cache->masterAggregateByUuid.end())
        return std::nullopt;
    auto versions = cache->versionsAggregatesByMasterUuid.find(masterUuid);
    return std::pair(master->second, versions == cache->versionsAggregatesByMasterUuid.end()
                                         ? std::vector<VersionAggregate>{}
                                         : versions->second);
}

void SourceProcessingCache::storeStructureOfVersion(const StructureOfVersionAggregate& structure) {
    std::lock_guard lock(mutex_);
    // The master itself need not be stored: the structure is filed under its master uuid either
    // way, as long as the source has an entry.
    if (auto* cache = entry(structure.sourceUuid))
        cache->appendStructureOfVersion(structure);
}

std::optional<MasterAggregate> SourceProcessingCache::getMasterAggregate(const std::string& bySourceUuid,
                                                                         const std::string& masterUuid) const {
    std::lock_guard lock(mutex_);
    if (auto* cache = entry(bySourceUuid)) {
        auto it = cache->masterAggregateByUuid.find(masterUuid);
        if (it != cache->masterAggregateByUuid.end())
            return it->second;
    }
    return std::nullopt;
}

std::vector<MasterAggregate> SourceProcessingCache::getMasterAggregates(const std::string& bySourceUuid) const {
    std::lock_guard lock(mutex_);
    std::vector<MasterAggregate> out;
    // The result follows the map's order, which is by uuid, not the order in which the masters
    // were stored.
    if (auto* cache = entry(bySourceUuid))
        for (const auto& [uuid, master] : cache->masterAggregateByUuid)
            out.push_back(master);
    return out;
}

std::vector<MasterAggregate> SourceProcessingCache::getMasterAggregates(const std::string& bySourceUuid,
                                                                        const std::vector<std::string>& uuids) const {
    std::lock_guard lock(mutex_);
    std::vector<MasterAggregate> out;
    if (auto* cache = entry(bySourceUuid))
        for (const auto& uuid : uuids) {
            auto it = cache->masterAggregateByUuid.find(uuid);
            if (it != cache->masterAggregateByUuid.end())
                out.push_back(it->second);
        }
    return out;
}

std::vector<VersionAggregate> SourceProcessingCache::getVersionsAggregates(const std::string& bySourceUuid,
                                                                           const std::string& masterUuid) const {
    std::lock_guard lock(mutex_);
    if (auto* cache = entry(bySourceUuid)) {
        auto it = cache->versionsAggregatesByMasterUuid.find(masterUuid);
        if (it != cache->versionsAggregatesByMasterUuid.end())
            return it->second;
    }
    // An empty list can mean no entry, an unknown master or a master stored without versions.
    return {};
}

std::vector<VersionAggregate> SourceProcessingCache::getVersionsAggregates(const std::string& bySourceUuid) const {
    std::lock_guard lock(mutex_);
    std::vector<VersionAggregate> out;
    // Versions of all masters are joined into one flat list, grouped by master in uuid order.
    if (auto* cache = entry(bySourceUuid))
        for (const auto& [uuid, versions] : cache->versionsAggregatesByMasterUuid)
            out.insert(out.end(), versions.begin(), versions.end());
    return out;
}

std::vector<VersionAggregate> SourceProcessingCache::getVersionsAggregates(const std::string& bySourceUuid,
                                                                           const std::vector<std::string>& uuids) const {
    std::lock_guard lock(mutex_);
    std::vector<VersionAggregate> out;
    if (auto* cache = entry(bySourceUuid))
        for (const auto& uuid : uuids) {
            auto it = cache->versionsAggregatesByMasterUuid.find(uuid);
            if (it != cache->versionsAggregatesByMasterUuid.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
        }
    return out;
}

std::optional<VersionAggregate> SourceProcessingCache::getVersionAggregate(const std::string& bySourceUuid,
                                                                           const std::string& masterUuid,
                                                                           const std::string& versionUuid) const {
    std::lock_guard lock(mutex_);
    if (auto* cache = entry(bySourceUuid)) {
        // Only the given master's versions are searched, so a version uuid paired with another
        // master's uuid is not found.
        auto it = cache->versionsAggregatesByMasterUuid.find(masterUuid);
        if (it != cache->versionsAggregatesByMasterUuid.end())
            for (const auto& version : it->second)
                if (version.version.internalUuid == versionUuid)
                    return version;
    }
    return std::nullopt;
}

std::vector<StructureOfVersionAggregate>
SourceProcessingCache::getStructuresOfVersionsAggregates(const std::string& bySourceUuid,
                                                         const std::vector<std::string>& uuids) const {
    std::lock_guard lock(mutex_);
    std::vector<StructureOfVersionAggregate> out;
    if (auto* cache = entry(bySourceUuid))
        for (const auto& uuid : uuids) {
            auto it = cache->structuresOfVersionsAggregatesByMasterUuid.find(uuid);
            if (it != cache->structuresOfVersionsAggregatesByMasterUuid.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
        }
    return out;
}

void SourceProcessingCache::removeMasters(const std::string& bySourceUuid, const std::vector<std::string>& uuids) {
    std::lock_guard lock(mutex_);
    if (auto* cache = entry(bySourceUuid))
        cache->removeMasters(uuids);
}

} // namespace SourceIngestion
