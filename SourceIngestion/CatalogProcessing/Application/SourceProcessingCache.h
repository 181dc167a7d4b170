#pragma once

// The in-memory state that the steps of one ingestion share, one entry per
// source being ingested: the saved source aggregate, the saved structures
// with their trees, and the masters, versions and version structures that
// earlier steps wrote. Values go in and come out as copies.
//
// Thread ownership: every operation takes the cache's one mutex for its
// whole run, so each is one isolated step; a store looks its entry up and
// writes it without another operation in between.
//
// Bounded: each entry keeps at most `maximumMastersPerSource` masters (with
// their versions and version structures); storing one more drops the master
// stored longest ago. Readers that miss a master read it from the database.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class SourceProcessingCache {
public:
    static constexpr std::size_t defaultMaximumMastersPerSource = 4096;

    struct SourceCache {
        explicit SourceCache(SourceAggregate sourceAggregate) : sourceAggregate(std::move(sourceAggregate)) {}

        SourceAggregate sourceAggregate;
        std::optional<SourceStructuresAggregate> sourceStructureAggregate;
        std::map<std::string, MasterAggregate> masterAggregateByUuid;
        std::map<std::string, std::vector<VersionAggregate>> versionsAggregatesByMasterUuid;
        std::map<std::string, std::vector<StructureOfVersionAggregate>> structuresOfVersionsAggregatesByMasterUuid;

        // Appends under the structure's master and merges its keywords into
        // the structures aggregate when there is one.
        void appendStructureOfVersion(const StructureOfVersionAggregate& structure);
        // Drops the masters and their versions; their structures stay.
        void removeMasters(const std::vector<std::string>& masterUuids);

        // Masters in the order they were first stored, for the bound.
        std::deque<std::string> storedOrder;
    };

    explicit SourceProcessingCache(std::shared_ptr<Platform::Logger> logger,
                                   std::size_t maximumMastersPerSource = defaultMaximumMastersPerSource);

    void createSourceCache(const SourceAggregate& forSourceAggregate);
    void releaseSourceCache(const std::string& byUuid);
    bool hasSourceCache(const std::string& bySourceUuid) const;
    std::optional<SourceAggregate> getSourceAggregate(const std::string& bySourceUuid) const;
    std::optional<SourceStructuresAggregate> getSourceStructuresAggregate(const std::string& bySourceUuid) const;
    // Under the aggregate's own source uuid; nothing without an entry.
    void storeSourceStructuresAggregate(const SourceStructuresAggregate& aggregate);

    // Under the master aggregate's source uuid, keyed by its master's
    // internal uuid; nothing without an entry.
    void storeMasterAggregate(const MasterAggregate& masterAggregate,
                              const std::vector<VersionAggregate>& versionsAggregates);
    // The same, unless the master is already stored: then nothing changes.
    // Answers what the cache holds for the master afterwards (none without
    // an entry), so a reader that filled a miss never overwrites a newer store.
    std::optional<std::pair<MasterAggregate, std::vector<VersionAggregate>>>
    storeMasterAggregateIfAbsent(const MasterAggregate& masterAggregate,
                                 const std::vector<VersionAggregate>& versionsAggregates);
    // The master with its versions, read in one step.
    std::optional<std::pair<MasterAggregate, std::vector<VersionAggregate>>>
    getMasterWithVersions(const std::string& bySourceUuid, const std::string& masterUuid) const;
    void storeStructureOfVersion(const StructureOfVersionAggregate& structure);

    std::optional<MasterAggregate> getMasterAggregate(const std::string& bySourceUuid,
                                                      const std::string& masterUuid) const;
    std::vector<MasterAggregate> getMasterAggregates(const std::string& bySourceUuid) const;
    std::vector<MasterAggregate> getMasterAggregates(const std::string& bySourceUuid,
                                                     const std::vector<std::string>& masterUuids) const;
    std::vector<VersionAggregate> getVersionsAggregates(const std::string& bySourceUuid,
                                                        const std::string& masterUuid) const;
    std::vector<VersionAggregate> getVersionsAggregates(const std::string& bySourceUuid) const;
    std::vector<VersionAggregate> getVersionsAggregates(const std::string& bySourceUuid,
                                                        const std::vector<std::string>& masterUuids) const;
    std::optional<VersionAggregate> getVersionAggregate(const std::string& bySourceUuid,
                                                        const std::string& masterUuid,
                                                        const std::string& versionUuid) const;
    std::vector<StructureOfVersionAggregate>
    getStructuresOfVersionsAggregates(const std::string& bySourceUuid, const std::vector<std::string>& masterUuids) const;
    void removeMasters(const std::string& bySourceUuid, const std::vector<std::string>& masterUuids);

    std::size_t maximumMastersPerSource() const { return maximumMastersPerSource_; }

private:
    void debug(const std::string& line) const;
    const SourceCache* entry(const std::string& sourceUuid) const;
    SourceCache* entry(const std::string& sourceUuid);
    void storeLocked(SourceCache& cache, const MasterAggregate& master, const std::vector<VersionAggregate>& versions);

    std::shared_ptr<Platform::Logger> logger_;
    std::size_t maximumMastersPerSource_;
    mutable std::mutex mutex_;
    std::map<std::string, SourceCache> sourcesCachesByUuid_;
};

} // namespace SourceIngestion
