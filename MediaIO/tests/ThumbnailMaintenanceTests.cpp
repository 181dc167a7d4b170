/*
 * Exercises the service's cleanup and repair calls on real files: the tests fill a bucket folder
 * with one-byte files or links, call the service, then check which paths survive. The expected
 * paths are built by hand from the source id and the leading characters of the uuid, so the folder
 * layout of the store is pinned here as well. Paths that must go are checked beside neighbours
 * that must stay, because deleting too much is as wrong as deleting too little.
 */
#include <gtest/gtest.h>

#include "MediaIO/tests/ThumbnailTestSupport.h"

using namespace MediaIO;
using Core::ThumbnailFormat;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;

namespace {

const std::string U = "0A1B2C3D-0000-4000-8000-000000000001";
// Shares the first four characters, 0A1B, with U, so both fall into the same bucket folder. A
// removal that went by folder or by a short prefix would take this uuid's files too.
const std::string V = "0A1B9999-0000-4000-8000-000000000002";
const std::string S = "5EED0000-0000-4000-8000-0000000000AA";

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// temporary folder.
struct Maintenance : ::testing::Test, MediaIOTest::ServiceFixture {
    fs::path touch(const fs::path& path) {
        // An ofstream does not create folders; without this the file would silently not appear.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    fs::path bucket() const { return *config->thumbnails / "7" / "0A" / "1B"; }
};

} // namespace

TEST_F(Maintenance, StoredFilesOfAUuidGoAndOthersStay) {
    auto large = touch(bucket() / (U + ".large.heic"));
    auto summary = touch(bucket() / (U + ".summary.mov"));
    auto sequence = touch(bucket() / (U + "-1.jpg"));
    auto other = touch(bucket() / (V + ".large.heic"));
    auto preview = touch(*config->previews / "7" / "0A" / "1B" / (U + ".heic"));
    auto proxy = touch(*config->proxies / S / "0A" / "1B" / (U + ".mp4"));

    // The repeated uuid and the malformed entry must not keep the valid one from being handled.
    service->removeStoredFiles({U, U, "not-a-uuid"}, 7, S, false);
    EXPECT_FALSE(fs::exists(large));
    EXPECT_FALSE(fs::exists(summary));
    EXPECT_FALSE(fs::exists(preview));
    EXPECT_FALSE(fs::exists(proxy));
    EXPECT_TRUE(fs::exists(sequence));
    EXPECT_TRUE(fs::exists(other));

    service->removeStoredFiles({U}, 7, S, true);
    EXPECT_FALSE(fs::exists(sequence));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(Maintenance, NoValidUuidOrNoFolderTouchesNothing) {
    auto large = touch(bucket() / (U + ".large.heic"));
    service->removeStoredFiles({"0A1B2C", "12"}, 7, S, true);
    // The uuid is valid here, but there is neither a source id nor a usable proxy source to lead
    // to a folder.
    service->removeStoredFiles({U}, std::nullopt, "not-a-uuid", true);
    EXPECT_TRUE(fs::exists(large));
    // A missing bucket folder is skipped.
    service->removeStoredFiles({V}, 8, S, true);
}

TEST_F(Maintenance, VideoThumbnailsAreRemovedInJpegAndHeicOnly) {
    auto jpg = touch(bucket() / (U + ".medium.jpg"));
    auto heic = touch(bucket() / (U + ".large.heic"));
    auto png = touch(bucket() / (U + ".mini.png"));
    auto composite = touch(bucket() / (U + ".composite.jpg"));
    service->removeVideoThumbnails({U}, std::nullopt);
    EXPECT_TRUE(fs::exists(jpg));
    service->removeVideoThumbnails({U}, 7);
    EXPECT_FALSE(fs::exists(jpg));
    EXPECT_FALSE(fs::exists(heic));
    EXPECT_TRUE(fs::exists(png));
    EXPECT_TRUE(fs::exists(composite));
}

TEST_F(Maintenance, SourceFoldersAreRemovedWhole) {
    touch(bucket() / (U + ".large.heic"));
    touch(*config->previews / "7" / "x");
    touch(*config->proxies / S / "x");
    service->removeThumbnailFolder(7);
    service->removePreviewFolder(7);
    // Taken as a path, ".." would name the parent of the proxies root, so the call must do
    // nothing.
    service->removeProxyFolder("..");
    EXPECT_TRUE(fs::exists(*config->proxies / S));
    service->removeProxyFolder(S);
    EXPECT_FALSE(fs::exists(*config->thumbnails / "7"));
    EXPECT_FALSE(fs::exists(*config->previews / "7"));
    EXPECT_FALSE(fs::exists(*config->proxies / S));
    EXPECT_TRUE(fs::exists(*config->proxies));
    service->removeThumbnailFolder(99); // missing: ignored
}

TEST_F(Maintenance, LinksIntoAnEarlierRootAreRewritten) {
    auto target = touch(bucket() / (U + ".large.heic"));
    auto valid = bucket() / (U + ".huge.heic");
    fs::create_symlink(target, valid);
    auto moved = bucket() / (U + ".medium.heic");
    // The part after Thumbnails, 7/0A/1B and the file name, exists below the present root, so this
    // link can be pointed at it.
    fs::create_symlink("/Old/Root/Thumbnails/7/0A/1B/" + U + ".large.heic", moved);
    auto gone = bucket() / (U + ".small.heic");
    fs::create_symlink("/Old/Root/Thumbnails/7/0A/1B/" + U + ".nothing.heic", gone);
    auto outside = bucket() / (U + ".tiny.heic");
    fs::create_symlink("/elsewhere/x.heic", outside);
    auto climbing = bucket() / (U + ".mini.heic");
    // The part after Thumbnails climbs out of the root, so this link must keep its text.
    fs::create_symlink("/Old/Thumbnails/../../etc/passwd", climbing);

    auto result = service->repairThumbnailSymLinks();
    // One link was already valid and one was rewritten; the other three are not counted. The
    // second run finds both good links valid, hence 2, 0, 0.
    EXPECT_EQ(result, (SymLinksRepairResult{1, 1, 0}));
    EXPECT_EQ(fs::read_symlink(moved), target);
    EXPECT_EQ(fs::read_symlink(gone), "/Old/Root/Thumbnails/7/0A/1B/" + U + ".nothing.heic");
    EXPECT_EQ(fs::read_symlink(outside), "/elsewhere/x.heic");
    EXPECT_EQ(fs::read_symlink(climbing), "/Old/Thumbnails/../../etc/passwd");

    EXPECT_EQ(service->repairThumbnailSymLinks(), (SymLinksRepairResult{2, 0, 0}));
}

TEST_F(Maintenance, RepairNeedsAThumbnailRoot) {
    config->thumbnails.reset();
    EXPECT_THROW(service->repairThumbnailSymLinks(), ThumbnailService::RepairSymLinksErrors);
}
