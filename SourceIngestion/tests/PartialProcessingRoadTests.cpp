/*
 * Runs partial passes over a folder source that has already been ingested once. The tests change
 * files on disk or a setting where the case needs it, start a pass in one processing mode, and
 * compare the whole master table with the rows that should remain. Comparing the full table
 * catches masters deleted by mistake as well as missing ones.
 */
#include "IngestedFolderRig.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

using PartialRoad = IngestedFolderRig;
using Table = std::vector<std::pair<std::string, std::int64_t>>;

} // namespace

TEST_F(PartialRoad, ASmartPassAddsTheNewFileDeletesTheGoneOneAndKeepsWhatTheFilterLeftOut) {
    ingest();
    const Table ingested{{"Day1/a.jpg", 1}, {"Day1/b.jpg", 1}, {"Day1/c.jpg", 1},
                         {"Day2/d.jpg", 1}, {"Day2/e.jpg", 1}, {"Day2/tiny.jpg", 1}};
    ASSERT_EQ(masterTable(), ingested);

    std::filesystem::remove(root / "Day1" / "b.jpg");
    writeJPEG(root / "Day2" / "f.jpg", 320, 240);
    // The small image is still in the folder, only left out by the filter now.
    defaults.set(Platform::JSON(true), "ExcludeSmallImagesFromIngestion");

    auto outcome = pass(ProcessingMode::SmartIngest());
    ASSERT_TRUE(outcome);
    const Table after{{"Day1/a.jpg", 1}, {"Day1/c.jpg", 1}, {"Day2/d.jpg", 1},
                      {"Day2/e.jpg", 1}, {"Day2/f.jpg", 1}, {"Day2/tiny.jpg", 1}};
    EXPECT_EQ(masterTable(), after);
    ASSERT_TRUE(lastEnd && lastEnd->filteredCatalogMasterIds);
    EXPECT_EQ(lastEnd->filteredCatalogMasterIds->size(), 1u) << "the small image was left out, and kept";
    // Two changes count here: f.jpg came in and b.jpg went. The filtered tiny.jpg is reported
    // through filteredCatalogMasterIds instead and does not raise this number.
    EXPECT_EQ(outcome->modifiedMastersUuids.size(), 2u) << "the new master and the deleted one";
    EXPECT_EQ(statusOfSource(), std::to_string(static_cast<int>(Persistence::SourceStatus::active)));
}

TEST_F(PartialRoad, APassByPathsDeletesTheMasterOfAVanishedFileOnly) {
    ingest();
    auto folders = [&] {
        return app.read([](Database& db) { return *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM fileSystemFolder"); });
    };
    const auto foldersBefore = folders();
    std::filesystem::remove(root / "Day1" / "c.jpg");
    // One named path is gone from disk and the other still exists, so a single pass has to delete
    // c.jpg and keep d.jpg. Files not named, such as e.jpg, must keep their rows even though this
    // pass was not asked about them.
    auto outcome = pass(ProcessingMode::MasterPaths({(root / "Day1" / "c.jpg").string(), (root / "Day2" / "d.jpg").string()}));
    ASSERT_TRUE(outcome);
    const Table after{{"Day1/a.jpg", 1}, {"Day1/b.jpg", 1}, {"Day2/d.jpg", 1}, {"Day2/e.jpg", 1},
                      {"Day2/tiny.jpg", 1}};
    EXPECT_EQ(masterTable(), after);
    EXPECT_EQ(outcome->processedMastersUuids.size(), 1u);
    EXPECT_EQ(folders(), foldersBefore) << "the folders the pass did not read stay";
}

TEST_F(PartialRoad, AMetadataOnlyPassHandsTheSourceBackActive) {
    ingest();
    auto outcome = pass(ProcessingMode::MasterPathsMetadataOnly({(root / "Day1" / "a.jpg").string()}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(masterTable().size(), 6u);
    EXPECT_EQ(statusOfSource(), std::to_string(static_cast<int>(Persistence::SourceStatus::active)));
    EXPECT_FALSE(container->resolve<CatalogReaderCache>()->catalogReader(source.url)) << "the reader is released";
}
