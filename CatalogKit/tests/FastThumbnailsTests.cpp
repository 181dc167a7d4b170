#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/FastThumbnails.h"
#include "CatalogKit/tests/RawFixtures.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;
using Origin = VersionThumbnail::Origin;

namespace {

fs::path writeJPEG(const fs::path& path, std::size_t width, std::size_t height) {
    Platform::Data bytes(width * height * 4, 160);
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    auto data = Core::CGImage::make(width, height, Core::CGImage::Format{}, bytes)->jpegAsData(0.9);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                static_cast<std::streamsize>(data->size()));
    return path;
}

struct Version : VersionDefinition {
    std::optional<std::string> mini;
    std::string uuid() const override { return "v"; }
    std::string masterUuid() const override { return "m"; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
    std::optional<std::string> miniThumbnailPath() const override { return mini; }
};

struct Master : MasterDefinition {
    std::optional<std::string> path;
    std::string uuid() const override { return "m"; }
    std::optional<std::string> masterPath() const override { return path; }
};

} // namespace

TEST(FastThumbnails, FromPaths) {
    QuilloTest::TempDir dir("fast");
    auto jpeg = writeJPEG(dir / "photo.jpg", 600, 400);
    auto full = fastThumbnail(jpeg.string(), 256, std::nullopt, std::nullopt);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->image()->width(), 600u);
    EXPECT_EQ(full->origin, Origin::preview(PreviewQuality::unknown));
    EXPECT_EQ(full->fidelity, VersionThumbnail::Fidelity::high);

    auto bounded = fastThumbnail(jpeg.string(), 256, 300.0, std::nullopt);
    ASSERT_TRUE(bounded);
    EXPECT_LE(bounded->image()->maxDimension(), 300);

    fs::copy_file(jpeg, dir / "photo.DNG");
    auto dng = fastThumbnail((dir / "photo.DNG").string(), 256, std::nullopt, std::nullopt);
    ASSERT_TRUE(dng);
    EXPECT_EQ(dng->origin, Origin(Origin::Kind::dngMasterPreview));

    EXPECT_FALSE(fastThumbnail(jpeg.string(), 1024, std::nullopt, std::nullopt)) << "smaller than the minimum";
    EXPECT_FALSE(fastThumbnail((dir / "none.jpg").string(), 16, std::nullopt, std::nullopt));
    EXPECT_FALSE(fastEmbeddedThumbnail(jpeg.string(), 16, std::nullopt)) << "not a RAW or TIFF file";
    std::ofstream(dir / "broken.cr2") << "not a raw file";
    EXPECT_FALSE(fastThumbnail((dir / "broken.cr2").string(), 16, std::nullopt, std::nullopt));
}

TEST(FastThumbnails, FromImagesAndVersions) {
    QuilloTest::TempDir dir("fast");
    Platform::Data bytes(400 * 200 * 4, 200);
    auto image = Core::CGImage::make(400, 200, Core::CGImage::Format{}, bytes);
    auto turned = fastThumbnail(image, 100, 200.0, 6);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->image()->height(), 200u);
    EXPECT_EQ(turned->image()->width(), 100u);
    EXPECT_FALSE(fastThumbnail(image, 500, std::nullopt, std::nullopt));

    Version version;
    try {
        fastThumbnail(version, nullptr, ThumbnailsSize::small, std::nullopt);
        ADD_FAILURE();
    } catch (const ThumbnailHelperError& e) {
        EXPECT_EQ(e.code(), ThumbnailHelperError::Code::cannotAccessPreview);
    }
    version.mini = writeJPEG(dir / "mini.jpg", 160, 120).string();
    auto fromMini = fastThumbnail(version, nullptr, ThumbnailsSize::small, std::nullopt);
    EXPECT_EQ(fromMini.image()->width(), 160u);

    Master master;
    EXPECT_FALSE(fastFallbackThumbnail(master, nullptr, std::nullopt, std::nullopt));
    EXPECT_THROW(fastThumbnail(master, nullptr, std::nullopt, std::nullopt), ThumbnailHelperError);
    master.path = writeJPEG(dir / "master.jpg", 300, 200).string();
    auto fromMaster = fastThumbnail(master, nullptr, ThumbnailsSize::small, std::nullopt);
    EXPECT_EQ(fromMaster.origin, Origin(Origin::Kind::master));
    EXPECT_LE(fromMaster.image()->maxDimension(), 128);
    EXPECT_TRUE(fastEmbeddedFirstThumbnail(*master.path, 16, std::nullopt, std::nullopt));
}

TEST(FastThumbnails, ARawFilesEmbeddedThumbnailIsAtMost256Pixels) {
    QuilloTest::TempDir dir("fast");
    Platform::Data pixels(600 * 400 * 4, 90);
    auto jpeg = Core::CGImage::make(600, 400, Core::CGImage::Format{}, pixels)->jpegAsData(0.9);
    const auto raw = (dir / "IMG_1.dng").string();
    CatalogKitTest::writeDNG(raw, jpeg, 600, 400);
    auto t = fastEmbeddedThumbnail(raw, 128, 5);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->origin, Origin(Origin::Kind::embeddedPreview));
    EXPECT_EQ(t->image()->maxDimension(), 256) << "never larger than 256";
    EXPECT_EQ(t->image()->width(), 171u) << "orientation 5 is turned as 6";
    EXPECT_FALSE(fastEmbeddedThumbnail(raw, 700, std::nullopt)) << "a thumbnail below the minimum";
    CatalogKitTest::writeDNG((dir / "bare.dng").string());
    EXPECT_FALSE(fastEmbeddedThumbnail((dir / "bare.dng").string(), 16, std::nullopt));
}
