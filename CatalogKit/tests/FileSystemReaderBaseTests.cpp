#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/FSCatalogReader.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

class FolderReader : public FSCatalogReader {
public:
    FolderReader(const FSCatalogRoot& root, const CatalogHelperConfiguration& configuration)
        : FSCatalogHelper(root.url, configuration), FSCatalogReader(root, configuration) {}
};

std::shared_ptr<FolderReader> readerOn(const fs::path& path, const CatalogHelperConfiguration& configuration = {}) {
    auto root = FSCatalogRoot::make(path.string(), true);
    return root ? std::make_shared<FolderReader>(*root, configuration) : nullptr;
}

} // namespace

TEST(FileSystemReaderBase, ScanSortsMediaAndCountsThem) {
    QuilloTest::TempDir dir;
    dir.write("a.JPG", "jpeg");
    dir.write("sub/b.MOV", "12345");
    dir.write("c.ari", "raw video");
    dir.write("notes.txt", "text");
    auto reader = readerOn(dir.path());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->filesUrls().empty());
    ASSERT_TRUE(reader->load(CatalogLoadingHint::standard));

    EXPECT_EQ(reader->filesUrls(), (std::set<fs::path>{dir / "a.JPG", dir / "sub/b.MOV"}));
    EXPECT_EQ(reader->unsupportedMediaUrls(), (std::set<fs::path>{dir / "c.ari"}));
    EXPECT_EQ(reader->foldersUrls().count(dir / "sub"), 1u);

    const auto photos = reader->photoCount();
    EXPECT_EQ(photos.rawMasterCount, 0);
    EXPECT_EQ(photos.jpegMasterCount, 1);
    EXPECT_EQ(photos.otherMasterCount, 0);
    EXPECT_EQ(photos.dualFormatMasterCount, 0);
    EXPECT_EQ(photos.versionCount, 1);
    const auto videos = reader->videoCount();
    EXPECT_EQ(videos.supportedVideoCount, 1);
    EXPECT_EQ(videos.unsupportedVideoCount, 1);
    EXPECT_EQ(videos.otherVideoCount, 0);
    EXPECT_EQ(videos.versionCount, 2);
    EXPECT_EQ(reader->totalFilesSize(), 9u);

    const auto signature = reader->getSignature();
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->masterCount, 2);
    EXPECT_EQ(signature->videoCount, 1);
    EXPECT_EQ(signature->type, "Catalog");
    EXPECT_EQ(signature->subtype, "FileSystem");
    EXPECT_EQ(*signature->masterHash(), CatalogSignature::digest("2"));
    EXPECT_EQ(*signature->adjustmentHash(), CatalogSignature::digest("unknown"));
    EXPECT_EQ(*signature->trashHash(), CatalogSignature::digest("empty"));
    EXPECT_EQ(signature->startDateAsIso8601, "Unknown");

    const auto info = reader->getInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, CatalogType::fileSystem());
    EXPECT_EQ(info->databaseVersion, "0");
    EXPECT_EQ(info->sizeOnDisk, 9u);
    EXPECT_EQ(info->photoCount->jpegMasterCount, 1);
    EXPECT_FALSE(info->catalogUUID);
}

TEST(FileSystemReaderBase, RawAndJpegFamiliesAndAnEmptyFolder) {
    QuilloTest::TempDir dir;
    auto empty = readerOn(dir.path());
    ASSERT_TRUE(empty->load(CatalogLoadingHint::standard));
    EXPECT_EQ(empty->photoCount().versionCount, 0);
    EXPECT_EQ(empty->totalFilesSize(), 0u);
    auto signature = empty->getSignature();
    for (const auto& hash : {signature->masterHash(), signature->versionHash(), signature->albumContentHash(),
                             signature->albumMetaHash()})
        EXPECT_EQ(*hash, CatalogSignature::digest("0"));

    dir.write("x.DNG", "d");
    dir.write("y.jxl", "j");
    dir.write("z.png", "p");
    ASSERT_TRUE(empty->load(CatalogLoadingHint::standard));
    const auto photos = empty->photoCount();
    EXPECT_EQ(photos.rawMasterCount, 1);
    EXPECT_EQ(photos.jpegMasterCount, 1);
    EXPECT_EQ(photos.otherMasterCount, 1);
}

TEST(FileSystemReaderBase, RootsOptionsAndNames) {
    QuilloTest::TempDir dir;
    const auto file = dir.write("Trip 2021.folder.txt", "x");
    EXPECT_FALSE(FSCatalogRoot::make(file.string(), true));
    auto fileRoot = FSCatalogRoot::make(file.string(), false);
    ASSERT_TRUE(fileRoot);
    EXPECT_EQ(fileRoot->url, file);
    EXPECT_FALSE(FSCatalogRoot::make((dir / "missing").string(), true));

    fs::create_directories(dir / "Trip 2021.folder");
    auto reader = readerOn(dir / "Trip 2021.folder",
                           CatalogHelperConfiguration{CatalogHelperConfigurationOption::Kind::restrictMetadataFromDiskToGeometry});
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->restrictMetadataReadToGeometry());
    EXPECT_FALSE(reader->skipReadMetadataFromDisk());
    EXPECT_FALSE(reader->skipReadRAWDataFromDisk());
    EXPECT_EQ(reader->getCatalogName(), "Trip 2021");
    EXPECT_EQ(reader->mediaRootURL(), dir / "Trip 2021.folder");
    EXPECT_EQ(reader->getCatalogType(), CatalogType::fileSystem());
}

TEST(FileSystemReaderBase, GooglePhotosExportsAreRecognised) {
    QuilloTest::TempDir dir;
    dir.write("own/print-subscriptions.json", "{}");
    dir.write("own/shared_album_comments.json", "{}");
    dir.write("full/Google Photos/a.jpg", "x");
    fs::create_directories(dir / "empty/Google Photos");
    dir.write("archive/Google Photos/a.jpg", "x");
    dir.write("archive/archive_browser.html", "<html/>");
    dir.write("dirarchive/Google Photos/a.jpg", "x");
    fs::create_directories(dir / "dirarchive/archive_browser.html");

    using Answer = std::pair<bool, std::optional<std::string>>;
    const std::vector<std::pair<fs::path, Answer>> table{
        {dir / "own", {true, (dir / "own").string()}},
        {dir / "full/Google Photos", {true, std::nullopt}},
        {dir / "empty/Google Photos", {false, std::nullopt}},
        {dir / "archive", {true, (dir / "archive/Google Photos").string()}},
        {dir / "dirarchive", {false, std::nullopt}},
        {dir / "missing", {false, std::nullopt}},
    };
    for (const auto& [path, expected] : table)
        EXPECT_EQ(FSCatalogHelperDetector::detectGooglePhotosExport(path.string()), expected) << path;
}
