/*
 * Checks that renames, moves and deletions on disk reach the master, folder and integrity rows of
 * a source that was ingested before. The tests start from three photos in two folders under Trip,
 * and most run watch(), a change on disk, settle() and a comparison. The comparison is repeated
 * after settle() because settle() gives only true or false, while the second check prints the rows
 * that differ. One test caps the number of watches instead and builds the service itself, to see
 * the connection refused.
 */
#include "CatalogSyncRealTimeSupport.h"

using namespace RealTimeRoadSupport;

TEST_F(RealTimeRoad, RenamesAndMovesOfFilesReachTheDatabase) {
    // Fixes the starting rows first, so that a fault in the first ingestion is not taken for one
    // in the handling of renames.
    ASSERT_EQ(masters(), (std::vector<std::string>{
                             "'Day1/a.jpg' | 'Trip/Day1' | '/Day1/a.jpg' | 'a.jpg' | 'Day1/a.jpg 0'",
                             "'Day1/b.jpg' | 'Trip/Day1' | '/Day1/b.jpg' | 'b.jpg' | 'Day1/b.jpg 0'",
                             "'Day2/c.jpg' | 'Trip/Day2' | '/Day2/c.jpg' | 'c.jpg' | 'Day2/c.jpg 0'"}));
    watch();
    // One rename stays within its folder and the other changes folder. The clock stands still
    // between them, so both can fall into the same batch.
    fs::rename(root / "Day1" / "a.jpg", root / "Day1" / "a2.jpg");
    fs::rename(root / "Day1" / "b.jpg", root / "Day2" / "b.jpg");
    const std::vector<std::string> expected = {
        "'Day1/a2.jpg' | 'Trip/Day1' | '/Day1/a2.jpg' | 'a2.jpg' | 'Day1/a2.jpg 0'",
        "'Day2/b.jpg' | 'Trip/Day2' | '/Day2/b.jpg' | 'b.jpg' | 'Day2/b.jpg 0'",
        "'Day2/c.jpg' | 'Trip/Day2' | '/Day2/c.jpg' | 'c.jpg' | 'Day2/c.jpg 0'"};
    EXPECT_TRUE(settle([&] { return masters() == expected; }));
    EXPECT_EQ(masters(), expected);
    EXPECT_EQ(rows("SELECT count(*) FROM master"), std::vector<std::string>{"3"}) << "moved, not re-created";
}

TEST_F(RealTimeRoad, AFolderRenameCarriesItsMastersAlong) {
    watch();
    fs::rename(root / "Day2", root / "Second");
    // The location column holds the last nine characters of the path: 'Trip/Day1' fits exactly,
    // while 'Trip/Second' has eleven and loses its first two, which leaves 'ip/Second'.
    const std::vector<std::string> expected = {
        "'Day1/a.jpg' | 'Trip/Day1' | '/Day1/a.jpg' | 'a.jpg' | 'Day1/a.jpg 0'",
        "'Day1/b.jpg' | 'Trip/Day1' | '/Day1/b.jpg' | 'b.jpg' | 'Day1/b.jpg 0'",
        "'Second/c.jpg' | 'ip/Second' | '/Second/c.jpg' | 'c.jpg' | 'Second/c.jpg 0'"};
    EXPECT_TRUE(settle([&] { return masters() == expected; }));
    EXPECT_EQ(masters(), expected);
    // The root's row carries no node uuid of its own.
    EXPECT_EQ(folders(), (std::vector<std::string>{"'Day1' | 'Trip' | 1", "'Second' | 'Trip' | 1", "'Trip' | NULL | 0"}));
}

TEST_F(RealTimeRoad, AReachedWatchLimitLeavesTheSourceToPeriodicChecks) {
    // The limit is static and outlives the test, so a destructor lifts it on every way out;
    // otherwise later tests in the same process would run into it.
    struct Unlimit {
        ~Unlimit() { Platform::FSEventStream::limitWatchesForTesting(std::nullopt); }
    } unlimit;
    // Room for the root and one folder of three.
    Platform::FSEventStream::limitWatchesForTesting(2);
    // Builds the service by hand because watch() asserts that the source connects, which must not
    // happen here. Keeping it in realTime lets TearDown() stop it.
    SourceRealTimeSyncService::Options options;
    options.clock = quiet;
    auto states = container->resolve<SourceNeedSyncStateService>();
    realTime = SourceRealTimeSyncService::make(states, scheduler, sourceIngestionLogger(),
                                               realTimeSyncActions(*container), options);
    // Makes the source fit for connecting, so that the refusal below comes from the watch limit
    // and not from a missing check.
    states->setNoChange(source);
    EXPECT_FALSE(realTime->connectSourcesIfPossible({source}));
    EXPECT_TRUE(realTime->monitoredSourceIds().empty());
    EXPECT_EQ(states->sourceState(source.id)->sourceRefreshState, SourceRefreshState::noChange())
        << "the source does not fail: its next check keeps it in step";
    Platform::FSEventStream::limitWatchesForTesting(std::nullopt);
    // The check is recorded anew because a source connects only shortly after one.
    states->setNoChange(source);
    EXPECT_TRUE(realTime->connectSourcesIfPossible({source})) << "with room again it is watched";
}

TEST_F(RealTimeRoad, DeletedFilesAndFoldersLeaveTheDatabase) {
    watch();
    fs::remove(root / "Day1" / "a.jpg");
    // This takes c.jpg along with its folder, so two files and one folder vanish in total.
    fs::remove_all(root / "Day2");
    const std::vector<std::string> expected = {"'Day1/b.jpg' | 'Trip/Day1' | '/Day1/b.jpg' | 'b.jpg' | 'Day1/b.jpg 0'"};
    const std::vector<std::string> expectedFolders = {"'Day1' | 'Trip' | 1", "'Trip' | NULL | 0"};
    // The files and their folder may settle in two batches.
    EXPECT_TRUE(settle([&] { return masters() == expected && folders() == expectedFolders; }));
    EXPECT_EQ(masters(), expected);
    EXPECT_EQ(folders(), expectedFolders);
    // The order is by bytes, so the capital D of 'Day2' sorts before the lower-case file names.
    EXPECT_EQ(rows("SELECT name, status FROM finderFile WHERE status = 1 ORDER BY name"),
              (std::vector<std::string>{"'Day2' | 1", "'a.jpg' | 1", "'c.jpg' | 1"}))
        << "the integrity record keeps them as deleted";
    // The representations of the two deleted masters must go with them, which leaves the one of
    // b.jpg.
    EXPECT_EQ(rows("SELECT count(*) FROM representation"), std::vector<std::string>{"1"});
}
