#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/Concurrency/Cancellables.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<FinderCatalogHelper> loaded(const fs::path& root) {
    auto reader = FinderCatalogHelper::make(root.string(), {});
    if (reader) {
        EXPECT_TRUE(reader->load(CatalogLoadingHint::standard));
    }
    return reader;
}

} // namespace

TEST(FinderCatalogVideos, AVideoIsAMasterWithOneVersionInItsFolder) {
    QuilloTest::TempDir dir;
    fs::create_directories(dir.path() / "trip");
    QuilloTest::writeMovie(dir.path() / "trip/clip.mov", {});
    dir.write("trip/clip.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    const auto stored = reader->videoMastersById();
    ASSERT_EQ(stored.size(), 1u);
    const auto& record = stored.begin()->second;
    EXPECT_EQ(record.videoFormat, VideoType::MOV);
    EXPECT_EQ(record.isSupportedFormat, true);
    EXPECT_EQ(record.lastMetadataSyncDate,
              reader->integrity().file(dir.path() / "trip/clip.xmp")->contentModificationDate);
    EXPECT_FALSE(record.changeTag);
    // Entered into its folder's album at once.
    bool listed = false;
    for (const auto& folder : reader->organizationFolderRecords())
        listed = listed || (folder.name == "trip" && folder.versionsUuids.contains(record.uuid));
    EXPECT_TRUE(listed);

    // Not yet scanned: one version made on the spot, not stored.
    const auto before = reader->incrementalVideoVersions(*reader->videoMaster(record.uuid));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(reader->allFSVideoVersions().empty());

    const auto videos = reader->videos(nullptr);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos.front()->fileSize(), fs::file_size(dir.path() / "trip/clip.mov"));
    EXPECT_EQ(videos.front()->name(), "clip");
    EXPECT_GT(videos.front()->duration().value_or(0), 0);
    EXPECT_EQ(videos.front()->fileWidth(), 64);
    ASSERT_EQ(reader->allFSVideoVersions().size(), 1u);
    EXPECT_EQ(reader->allFSVideoVersions().front().uuid, record.uuid);
    EXPECT_TRUE(reader->fsFolder(record.uuid));
    EXPECT_EQ(reader->getInfo()->sizeOnDisk, fs::file_size(dir.path() / "trip/clip.mov"));
}

TEST(FinderCatalogVideos, AVideoGoneBeforeTheScanLeavesEveryStore) {
    QuilloTest::TempDir dir;
    QuilloTest::writeMovie(dir.path() / "a.mov", {});
    QuilloTest::writeMovie(dir.path() / "b.mov", {});
    auto reader = loaded(dir.path());
    ASSERT_EQ(reader->incrementalVideoMasterCount(), 2);
    fs::remove(dir.path() / "a.mov");
    const auto videos = reader->videos(nullptr);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos.front()->videoPath(), (dir.path() / "b.mov").string());
    EXPECT_EQ(reader->incrementalVideoMasterCount(), 1);
    EXPECT_EQ(reader->allFSVideoVersions().size(), 1u);
    EXPECT_TRUE(reader->videoMasterFullyLoaded());
}

TEST(FinderCatalogVideos, ACancelledVideoScanIsRunAgainNextTime) {
    QuilloTest::TempDir dir;
    QuilloTest::writeMovie(dir.path() / "a.mov", {});
    auto reader = loaded(dir.path());
    Core::SimpleCancellable cancelled;
    cancelled.cancel();
    EXPECT_TRUE(reader->videos(&cancelled).empty());
    EXPECT_FALSE(reader->videoMasterFullyLoaded());
    EXPECT_EQ(reader->videos(nullptr).size(), 1u);
}
