#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <exiv2/exiv2.hpp>

#include "CatalogKit/Utils/ImageWriting.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

Core::CGImageRef picture() {
    Platform::Data bytes(64 * 48 * 4, 120);
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return Core::CGImage::make(64, 48, Core::CGImage::Format{}, bytes);
}

std::string exifValue(const fs::path& file, const char* key) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey(key));
    return it == image->exifData().end() ? std::string() : it->toString();
}

std::string xmpPacketOf(const fs::path& file) {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    return image->xmpPacket();
}

} // namespace

TEST(ImageWriting, WritesAnImageWithItsMetadata) {
    QuilloTest::TempDir dir("writing");
    auto plain = dir / "plain.jpg";
    writeImageWithMeta(picture(), plain.string(), "public.jpeg", nullptr, true, true);
    ASSERT_TRUE(Core::ImageUtilities::cgImage(plain.string()));

    MetaContainer meta(std::string("/nowhere.jpg"));
    meta.title = std::string("Harbour");
    meta.exif = EXIF(std::nullopt, std::nullopt, std::nullopt);
    meta.exif->gps.setLatitude(10.5, std::string("N"));
    meta.exif->gps.setLongitude(20.5, std::string("E"));
    auto withMeta = dir / "meta.jpg";
    writeImageWithMeta(picture(), withMeta.string(), "public.jpeg", &meta, true, false);
    auto packet = xmpPacketOf(withMeta);
    EXPECT_NE(packet.find("Harbour"), std::string::npos);
    EXPECT_EQ(packet.find("GPSLatitude"), std::string::npos) << "GPS left out when not asked";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension(), ".jpg") << "no temporary file is left";

    std::promise<std::exception_ptr> done;
    writeImageWithMeta(picture(), (dir / "async.jpg").string(), "public.jpeg", nullptr, false, false,
                       [&](std::exception_ptr error) { done.set_value(error); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(future.get());
    EXPECT_TRUE(fs::exists(dir / "async.jpg"));
}

TEST(ImageWriting, RewritesDataWithANewOrientation) {
    QuilloTest::TempDir dir("writing");
    auto jpeg = picture()->jpegAsData(0.9);
    auto file = dir / "turned.jpg";
    ASSERT_TRUE(writeImageData(*jpeg, file.string(), EXIFOrientation::RightTop));
    EXPECT_EQ(exifValue(file, "Exif.Image.Orientation"), "6");
    EXPECT_FALSE(writeImageData(Platform::Data{1, 2, 3}, (dir / "bad.jpg").string(), EXIFOrientation::TopLeft));
    EXPECT_FALSE(fs::exists(dir / "bad.jpg"));
}

TEST(ImageWriting, CopiesAsTiff) {
    QuilloTest::TempDir dir("writing");
    try {
        copyAsTiff(dir / "missing.jpg", dir / "out.tif", false);
        ADD_FAILURE();
    } catch (const CopyAsTiffError& e) {
        EXPECT_EQ(e.code(), CopyAsTiffError::Code::noFileAtPath);
    }
    EXPECT_FALSE(fs::exists(dir / "out.tif"));

    auto source = dir / "source.jpg";
    ASSERT_TRUE(writeImageData(*picture()->jpegAsData(0.9), source.string(), EXIFOrientation::TopLeft));
    {
        auto image = Exiv2::ImageFactory::open(source.string());
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "Quillo Test Camera";
        image->writeMetadata();
    }
    copyAsTiff(source, dir / "copy.tif", true);
    ASSERT_TRUE(Core::ImageUtilities::cgImage((dir / "copy.tif").string()));
    EXPECT_EQ(exifValue(dir / "copy.tif", "Exif.Image.Make"), "Quillo Test Camera");
    copyAsTiff(source, dir / "bare.tif", false);
    EXPECT_EQ(exifValue(dir / "bare.tif", "Exif.Image.Make"), "");

    std::ofstream(dir / "text.jpg") << "not an image";
    try {
        copyAsTiff(dir / "text.jpg", dir / "never.tif", false);
        ADD_FAILURE();
    } catch (const CopyAsTiffError& e) {
        EXPECT_EQ(e.code(), CopyAsTiffError::Code::cannotDecodeSourceImage);
    }
}
