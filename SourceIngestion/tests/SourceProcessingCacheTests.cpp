// The per-ingestion cache: entries per source, master entries, the bound,
// and stores that never overwrite what another step stored meanwhile.

#include <gtest/gtest.h>

#include <thread>

#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;

namespace {

// The uuid given here is the key under which the cache files its entry, so a test that creates an
// entry with "S" must pass "S" to every later lookup.
SourceAggregate sourceAggregate(const std::string& uuid) {
    Persistence::Source source;
    source.url = "file:///photos/";
    source.setInternalUuid(uuid);
    return SourceAggregate(source, Persistence::Volume(), {}, {});
}

// The default source uuid ties the master to the entry created for "S". The path serves as a
// marker: two masters with the same uuid but different paths show which store won.
MasterAggregate master(const std::string& uuid, const std::string& sourceUuid = "S", const std::string& path = "a") {
    Persistence::Master record;
    record.internalUuid = uuid;
    record.masterPath = path;
    return MasterAggregate(record, Persistence::Volume(), std::nullopt, sourceUuid);
}

VersionAggregate version(const std::string& uuid, const std::string& externalId = "") {
    VersionAggregate v;
    v.version.internalUuid = uuid;
    v.version.externalId = externalId;
    return v;
}

// The source uuid is fixed to "S", so such a structure can only land in that entry. Keywords carry
// just an external id, the key by which the merged source structures hold them.
StructureOfVersionAggregate structure(const std::string& versionUuid, const std::string& masterUuid,
                                      std::vector<std::string> keywordIds = {}) {
    StructureOfVersionAggregate s;
    s.versionUuid = versionUuid;
    s.masterUuid = masterUuid;
    s.sourceUuid = "S";
    for (auto& id : keywordIds) {
        Persistence::Keyword k;
        k.externalId = id;
        s.keywords.push_back(k);
    }
    return s;
}

} // namespace

// Follows one entry through its whole life. A lookup before creation is a miss, a second creation
// starts from nothing, and a release drops the source structures along with the entry.
TEST(SourceProcessingCache, EntriesAreCreatedReplacedAndReleasedWhole) {
    QuilloTest::RecordingLogger log;
    SourceProcessingCache cache(log.logger());
    EXPECT_FALSE(cache.getSourceAggregate("S"));
    // The miss is logged too, so the line count shows lookups made, not lookups that found
    // something.
    EXPECT_EQ(log.linesContaining("[SourceProcessingCache] getSourceCache for source: S").size(), 1u);

    cache.createSourceCache(sourceAggregate("S"));
    EXPECT_TRUE(cache.hasSourceCache("S"));
    cache.storeMasterAggregate(master("M"), {version("V1")});
    cache.storeStructureOfVersion(structure("V1", "M"));
    SourceStructuresAggregate structures;
    structures.sourceUuid = "S";
    cache.storeSourceStructuresAggregate(structures);
    EXPECT_TRUE(cache.getSourceStructuresAggregate("S"));

    // Creating an entry for a uuid that already has one replaces it instead of merging: the
    // master, the version structure and the source structures stored above are all gone
    // afterwards.
    cache.createSourceCache(sourceAggregate("S"));
    EXPECT_FALSE(cache.getMasterAggregate("S", "M"));
    EXPECT_TRUE(cache.getStructuresOfVersionsAggregates("S", {"M"}).empty());
    EXPECT_FALSE(cache.getSourceStructuresAggregate("S"));

    // Releasing a source that has no entry is harmless, and it is still logged.
    cache.releaseSourceCache("nobody");
    cache.releaseSourceCache("S");
    EXPECT_FALSE(cache.getSourceStructuresAggregate("S"));
    EXPECT_EQ(log.linesContaining("[SourceProcessingCache] releaseSourceCache for source: nobody").size(), 1u);
    EXPECT_EQ(log.linesContaining("[SourceProcessingCache] createSourceCache for source: S").size(), 2u);
    // The three lines match the three getSourceStructuresAggregate calls: after the store, after
    // the second creation and after the release.
    EXPECT_EQ(log.linesContaining("getSourceStructureCache for source: S").size(), 3u);
}

TEST(SourceProcessingCache, MasterEntries) {
    SourceProcessingCache cache(nullptr);
    // Storing does not create an entry by itself. Without a prior createSourceCache the master is
    // dropped silently, and no error reaches the caller.
    cache.storeMasterAggregate(master("M"), {version("V")});
    EXPECT_FALSE(cache.getMasterAggregate("S", "M")); // no entry: nothing stored

    cache.createSourceCache(sourceAggregate("S"));
    cache.storeMasterAggregate(master("A", "S", "first"), {version("A1")});
    // The second store under "A" replaces both the record and its version list. A1 disappears and
    // only A2 and A3 remain, which is why two versions are expected and not three.
    cache.storeMasterAggregate(master("A", "S", "second"), {version("A2", "ext"), version("A3")});
    cache.storeMasterAggregate(master("B"), {version("B1")});
    EXPECT_EQ(cache.getMasterAggregate("S", "A")->master.masterPath, std::optional<std::string>("second"));
    EXPECT_EQ(cache.getVersionsAggregates("S", "A").size(), 2u);
    // The result follows the order of the requested uuids, not the order of storing, and a uuid
    // without a master is skipped, leaving no gap.
    auto ordered = cache.getMasterAggregates("S", {"B", "missing", "A"});
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].master.internalUuid, "B");
    EXPECT_EQ(ordered[1].master.internalUuid, "A");
    // One version of B plus two of A. The explicit vector selects the overload for several
    // masters.
    EXPECT_EQ(cache.getVersionsAggregates("S", std::vector<std::string>{"B", "A"}).size(), 3u);
    EXPECT_EQ(cache.getVersionsAggregates("S").size(), 3u);
    EXPECT_TRUE(cache.getVersionsAggregates("S", "unknown").empty());
    EXPECT_TRUE(cache.getVersionAggregate("S", "A", "A2"));
    EXPECT_FALSE(cache.getVersionAggregate("S", "A", "ext")); // by internal uuid, not external id

    SourceStructuresAggregate structures;
    structures.sourceUuid = "S";
    // The version structure is kept although the entry has no source structures yet, but its
    // keyword k0 is not carried over when those are stored on the next line.
    cache.storeStructureOfVersion(structure("A2", "A", {"k0"})); // before structures: no merge
    cache.storeSourceStructuresAggregate(structures);
    // Now that source structures exist, storing a version structure also merges its keywords into
    // them, so k1 and k2 are counted and k0 is not.
    cache.storeStructureOfVersion(structure("A3", "A", {"k1", "k2"}));
    auto kept = cache.getStructuresOfVersionsAggregates("S", {"A"});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].versionUuid, "A2");
    EXPECT_EQ(kept[1].versionUuid, "A3");
    auto merged = cache.getSourceStructuresAggregate("S");
    EXPECT_EQ(merged->keywordsByExternalId.size(), 2u);
    EXPECT_FALSE(merged->keywordsByExternalId.count("k0"));

    cache.removeMasters("S", {"A"});
    EXPECT_FALSE(cache.getMasterAggregate("S", "A"));
    EXPECT_TRUE(cache.getVersionsAggregates("S", "A").empty());
    // Removing a master takes its versions with it but leaves the structures of those versions,
    // unlike eviction by the bound, which drops them as well.
    EXPECT_EQ(cache.getStructuresOfVersionsAggregates("S", {"A"}).size(), 2u);
}

TEST(SourceProcessingCache, AReaderFillingAMissNeverOverwritesANewerStore) {
    SourceProcessingCache cache(nullptr);
    cache.createSourceCache(sourceAggregate("S"));
    cache.storeMasterAggregate(master("M", "S", "stored by creation"), {version("V1"), version("V2")});
    // The caller gets what the cache holds, not what it passed in. The different path and the
    // empty version list would both show if the earlier store had been overwritten.
    auto held = cache.storeMasterAggregateIfAbsent(master("M", "S", "read from the database"), {});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->first.master.masterPath, std::optional<std::string>("stored by creation"));
    EXPECT_EQ(held->second.size(), 2u);
    auto fresh = cache.storeMasterAggregateIfAbsent(master("N"), {version("N1")});
    EXPECT_EQ(fresh->second.size(), 1u);
    EXPECT_TRUE(cache.getMasterWithVersions("S", "N"));
    // An empty result means that the source has no entry. It does not mean that the master was
    // already there.
    EXPECT_FALSE(cache.storeMasterAggregateIfAbsent(master("X", "other"), {}));
}

TEST(SourceProcessingCache, EachEntryKeepsABoundedNumberOfMasters) {
    // With a bound of 3, storing M0 to M4 pushes out the two oldest, M0 and M1, and keeps M2, M3
    // and M4.
    SourceProcessingCache cache(nullptr, 3);
    cache.createSourceCache(sourceAggregate("S"));
    for (int i = 0; i < 5; ++i) {
        cache.storeMasterAggregate(master("M" + std::to_string(i)), {version("V" + std::to_string(i))});
        cache.storeStructureOfVersion(structure("V" + std::to_string(i), "M" + std::to_string(i)));
    }
    // Were this repeat counted as a new master, the bound would push out another one and fewer
    // than three distinct masters would remain.
    cache.storeMasterAggregate(master("M2", "S", "again"), {}); // a stored master does not count twice
    EXPECT_EQ(cache.getMasterAggregates("S").size(), 3u);
    EXPECT_FALSE(cache.getMasterAggregate("S", "M0"));
    EXPECT_FALSE(cache.getMasterAggregate("S", "M1"));
    EXPECT_TRUE(cache.getMasterAggregate("S", "M4"));
    EXPECT_TRUE(cache.getStructuresOfVersionsAggregates("S", {"M0", "M1"}).empty());
}

// Each id joins the thread number and the loop index, so no two stores share a key and a lost
// store shows up as a missing master: 8 threads times 200 masters gives 1600. The default bound
// must be at least that large for this to hold.
TEST(SourceProcessingCache, ConcurrentStoresForManyMastersAllLand) {
    SourceProcessingCache cache(nullptr);
    cache.createSourceCache(sourceAggregate("S"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 200; ++i) {
                auto id = std::to_string(t) + "-" + std::to_string(i);
                cache.storeMasterAggregate(master(id), {version(id + "-v")});
                cache.storeStructureOfVersion(structure(id + "-v", id));
                (void)cache.getVersionsAggregates("S", id);
            }
        });
    // All threads must be joined before counting, and before the cache they hold by reference goes
    // out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cache.getMasterAggregates("S").size(), 1600u);
    EXPECT_EQ(cache.getVersionsAggregates("S").size(), 1600u);
}
