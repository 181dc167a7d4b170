/*
 * Covers how thumbnails reach the disk and where their pixels come from. The write tests take a
 * destination from the URL manager, let the service encode, copy or link into it, and compare the
 * bytes on disk with those returned. The remaining tests need no service: one checks the resizing
 * of a thumbnail held in memory or in a file, the other how a catalog preview is picked by quality
 * from the files that exist.
 */
#include <gtest/gtest.h>

#include "MediaIO/tests/ThumbnailTestSupport.h"
#include "MediaIO/RepresentationPreviews.h"
#include "Persistence/Models/App/Representation/Representation.h"

using namespace MediaIO;
using CatalogKit::PreviewQuality;
using CatalogKit::VersionThumbnail;
using Core::ThumbnailFormat;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;

namespace {

struct Writing : ::testing::Test, MediaIOTest::ServiceFixture {};

// Reads the whole file in binary mode and follows links, so for a link the bytes are those of its
// target.
std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A second entry beside the thumbnail would be a leftover from writing it.
bool onlyOneEntry(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1;
}

} // namespace

TEST_F(Writing, AnImageIsEncodedIntoMissingFoldersAndItsBytesReturned) {
    auto at = *images->thumbnailURL(1, "ABCDEF", ThumbnailsSize::small, ThumbnailFormat::JPEG);
    VersionThumbnail thumbnail(MediaIOTest::greyImage(64, 32), VersionThumbnail::Fidelity::high,
                               VersionThumbnail::Origin::Kind::master);
    auto bytes = service->write(thumbnail, at, ThumbnailFormat::JPEG, false);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(content(at), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(bytes[0], 0xFF); // JPEG
    EXPECT_TRUE(onlyOneEntry(at.parent_path())) << "no temporary file is left";
}

TEST_F(Writing, ALinkAtTheDestinationIsReplacedNeverWrittenThrough) {
    // Another application's preview, linked into the store earlier.
    auto foreign = MediaIOTest::writeJPEG(dir.path() / "OtherApp" / "preview.jpg", 16, 16);
    // Taken before the write, to show afterwards that the linked file was not touched.
    const auto before = content(foreign);
    auto at = *images->thumbnailURL(1, "ABCDEF", ThumbnailsSize::small, ThumbnailFormat::HEIC);
    fs::create_directories(at.parent_path());
    fs::create_symlink(foreign, at);

    // Size and grey level differ from the foreign file, so a write through the link would surely
    // change its bytes.
    VersionThumbnail thumbnail(MediaIOTest::greyImage(40, 40, 20), VersionThumbnail::Fidelity::high,
                               VersionThumbnail::Origin::Kind::master);
    service->write(thumbnail, at, ThumbnailFormat::HEIC, false);
    EXPECT_FALSE(fs::is_symlink(at));
    EXPECT_EQ(content(foreign), before);
}

TEST_F(Writing, AFileThumbnailIsCopiedOrLinked) {
    auto source = MediaIOTest::writeJPEG(dir.path() / "catalog" / "p.jpg", 30, 20);
    VersionThumbnail thumbnail(source, VersionThumbnail::Fidelity::high,
                               VersionThumbnail::Origin::preview(PreviewQuality::largeSize));
    // With false as the last argument a regular file is made, and the source's bytes arrive as
    // they are, not encoded again.
    auto copied = *images->thumbnailURL(1, "ABCDEF", ThumbnailsSize::large, ThumbnailFormat::JPEG);
    auto bytes = service->write(thumbnail, copied, ThumbnailFormat::JPEG, false);
    EXPECT_FALSE(fs::is_symlink(copied));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content(source));

    auto linked = *images->thumbnailURL(1, "ABCDEF", ThumbnailsSize::huge, ThumbnailFormat::JPEG);
    MediaIOTest::writeJPEG(linked, 8, 8); // an older thumbnail is replaced by the link
    // Even when only a link is made, the returned bytes are those of the source.
    bytes = service->write(thumbnail, linked, ThumbnailFormat::JPEG, true);
    ASSERT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(fs::read_symlink(linked), source);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content(source));
}

TEST_F(Writing, AFailedWriteThrowsWithTheDestinationAndLeavesTheOldFile) {
    auto at = *images->thumbnailURL(1, "ABCDEF", ThumbnailsSize::large, ThumbnailFormat::JPEG);
    MediaIOTest::writeJPEG(at, 8, 8);
    const auto before = content(at);
    VersionThumbnail missing(dir.path() / "missing.jpg", VersionThumbnail::Fidelity::high,
                             VersionThumbnail::Origin::Kind::file);
    try {
        service->write(missing, at, ThumbnailFormat::JPEG, false);
        // FAIL returns from the test, so the checks further down are skipped if nothing is thrown.
        FAIL() << "expected cannotWriteThumbnail";
    } catch (const ThumbnailServiceError& error) {
        EXPECT_EQ(error.code(), ThumbnailServiceError::Code::cannotWriteThumbnail);
        // The error names the destination, not the missing source.
        EXPECT_EQ(error.path(), at.string());
    }
    EXPECT_EQ(content(at), before);

    // A destination whose folder is a file cannot be made.
    auto blocked = dir.path() / "plain-file";
    // plain-file is a regular file, so it cannot serve as the parent folder of x.jpg.
    MediaIOTest::writeJPEG(blocked, 4, 4);
    VersionThumbnail image(MediaIOTest::greyImage(8, 8), VersionThumbnail::Fidelity::high,
                           VersionThumbnail::Origin::Kind::master);
    EXPECT_THROW(service->write(image, blocked / "x.jpg", ThumbnailFormat::JPEG, false), ThumbnailServiceError);
}

TEST(ThumbnailResize, NeverEnlargesAndDropsTheImageURL) {
    QuilloTest::TempDir dir("resize");
    auto file = MediaIOTest::writeJPEG(dir.path() / "a.jpg", 900, 450);
    VersionThumbnail thumbnail(file, VersionThumbnail::Fidelity::highButSmaller, VersionThumbnail::Origin::Kind::file);
    // The long side of 900 already fits the large size, so the picture keeps its dimensions. The
    // result holds an image in memory and no longer refers to the file, while fidelity and origin
    // carry over.
    auto large = resized(thumbnail, ThumbnailsSize::large, ResizeMethod::fastest);
    EXPECT_EQ(large.heldImage()->maxDimension(), 900);
    EXPECT_FALSE(large.imageURL());
    EXPECT_EQ(large.fidelity, VersionThumbnail::Fidelity::highButSmaller);
    EXPECT_EQ(large.origin, VersionThumbnail::Origin(VersionThumbnail::Origin::Kind::file));
    // Shrinking keeps the aspect ratio: 900 by 450 becomes 128 by 64.
    auto small = resized(large, ThumbnailsSize::small, ResizeMethod::fastest);
    EXPECT_EQ(small.heldImage()->width(), 128u);
    EXPECT_EQ(small.heldImage()->height(), 64u);
}

TEST(CatalogPreviews, TheLowestQualityNotBelowTheWantedOneIsChosen) {
    QuilloTest::TempDir dir("previews");
    Persistence::Representation representation;
    representation.miniThumbnailPath = MediaIOTest::writeJPEG(dir.path() / "mini.jpg", 8, 8).string();
    representation.pyramidPreviewPath = MediaIOTest::writeJPEG(dir.path() / "pyramid.jpg", 8, 8).string();
    // This path is set but names no file, so of three paths only two count as available.
    representation.previewPath = (dir.path() / "missing.jpg").string();
    // Orientations in EXIF run from 1 to 8; 9 is outside that range and comes back as absent,
    // whereas 6 below is kept.
    representation.orientation = 9;

    auto available = RepresentationPreviews::availablePreviews(representation);
    EXPECT_EQ(available.size(), 2u);
    // The mini file ranks below the wanted quality, so the search moves up to the next one that
    // exists.
    auto small = preview(representation, PreviewQuality::smallSize);
    ASSERT_TRUE(small);
    EXPECT_NE(small->path, representation.miniThumbnailPath) << "the embedded one, not the mini";
    EXPECT_FALSE(small->_orientation);
    EXPECT_EQ(preview(representation, PreviewQuality::miniSize)->quality, PreviewQuality::miniSize);
    // Nothing available reaches full size, and a lower quality is not offered instead.
    EXPECT_FALSE(preview(representation, PreviewQuality::fullSize));

    representation.fullSizePreviewPath = MediaIOTest::writeJPEG(dir.path() / "full.jpg", 8, 8).string();
    representation.orientation = 6;
    auto full = preview(representation, PreviewQuality::fullSize);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->quality, PreviewQuality::fullSize);
    EXPECT_EQ(full->_orientation, 6);
}
