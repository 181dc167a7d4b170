#include <gtest/gtest.h>

#include <fstream>

#include <vips/vips8>

#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using Q = PreviewQuality;

namespace {

Platform::Data jpegBytes(int w, int h) {
    Core::ensureVips();
    auto image = vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(".jpg", &buffer, &length);
    Platform::Data bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return bytes;
}

VersionPreview preview(Q quality) {
    return VersionPreview("v", quality, ImageType::JPG, Size{10, 10}, std::string("/p/") + PreviewQualities::description(quality),
                          std::nullopt, std::nullopt, std::nullopt);
}

class PreviewReader : public CatalogKitTest::FullReader, public HasPreviews {
public:
    std::map<Q, VersionPreview> all;
    int fullSizeCalls = 0;
    std::optional<std::map<Q, VersionPreview>> previews(const VersionDefinition&) override { return all; }
    std::optional<VersionPreview> fullSizePreview(const VersionDefinition&) override {
        ++fullSizeCalls;
        return preview(Q::fullSize);
    }
    bool hasPreview(const VersionDefinition&) override { return !all.empty(); }
};

struct Synthesizing : CatalogKitTest::FakeMaster, CanSynthesizeMasterForVersionPreview {
    Synthesizing() : FakeMaster("m") {}
    std::shared_ptr<void> synthesize(const VersionDefinition&, const VersionPreview& p, const std::string&, bool) const override {
        return std::make_shared<std::string>(p.path.value_or(""));
    }
};

} // namespace

TEST(VersionPreviews, QualitiesAndRotations) {
    EXPECT_EQ(PreviewQualities::fromRawValue(-1), Q::unknown);
    EXPECT_FALSE(PreviewQualities::fromRawValue(5));
    EXPECT_EQ(PreviewQualities::rawValue(Q::fullSize), 3);
    EXPECT_EQ(PreviewQualities::description(Q::fullSize), "original");
    struct Case {
        Size size;
        Q quality;
    } cases[] = {{{1024, 10}, Q::largeSize}, {{128, 1000}, Q::smallSize}, {{127, 127}, Q::miniSize}, {{4000, 3000}, Q::fullSize}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewQualities::quality(c.size, Size{4000, 3000}), c.quality);
    VersionPreview turned("v", Q::largeSize, ImageType::JPG, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 45);
    EXPECT_EQ(turned._orientation, 1);
    EXPECT_EQ(turned.rotation(), 0);
    VersionPreview left("v", Q::largeSize, ImageType::JPG, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 270);
    EXPECT_EQ(left.rotation(), 270);
    EXPECT_FALSE(VersionPreview().rotation());
}

TEST(VersionPreviews, PickingByQuality) {
    PreviewReader reader;
    CatalogKitTest::FakeVersion version("v", "m");
    reader.all = {{Q::miniSize, preview(Q::miniSize)}, {Q::largeSize, preview(Q::largeSize)}};
    EXPECT_EQ(reader.largestPreview(version, Q::smallSize)->quality, Q::largeSize);
    EXPECT_EQ(reader.smallestPreview(version, Q::smallSize)->quality, Q::largeSize);
    EXPECT_EQ(reader.smallestPreview(version, Q::unknown)->quality, Q::miniSize);
    EXPECT_FALSE(reader.largestPreview(version, Q::embedded));
    EXPECT_EQ(reader.largestPreview(version, Q::fullSize)->quality, Q::fullSize);
    EXPECT_EQ(reader.fullSizeCalls, 1);

    Synthesizing master;
    reader.all = {{Q::miniSize, preview(Q::miniSize)}};
    auto made = synthesizeMasterForVersionPreview(master, version, PreviewImportQuality::AnySize, "-p", false, reader);
    EXPECT_EQ(*std::static_pointer_cast<std::string>(made), "/p/mini");
    EXPECT_THROW(synthesizeMasterForVersionPreview(master, version, PreviewImportQuality::LargeSize, "-p", false, reader),
                 PreviewErrors);
    CatalogKitTest::FakeMaster plain("n");
    EXPECT_FALSE(synthesizeMasterForVersionPreview(plain, version, PreviewImportQuality::LargeSize, "-p", false, reader));
    EXPECT_EQ((PresetDefinition{"u", "Warm", "Portraits", std::nullopt, std::nullopt}.description()),
              "Preset Warm in collection Portraits");
}

TEST(VersionPreviews, DecodingAndFallbacks) {
    QuilloTest::TempDir dir;
    auto bytes = jpegBytes(40, 30);
    VersionPreview missingFile("v", Q::largeSize, ImageType::JPG, std::nullopt, dir.file("gone.jpg"), bytes,
                               PreviewDataType::jpegData, std::nullopt);
    auto image = missingFile.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 40u);

    VersionPreview invalid;
    EXPECT_FALSE(invalid.image());
    EXPECT_FALSE(invalid.size());
    EXPECT_EQ(invalid.description(), "VersionPreview [Invalid]");

    dir.write("broken.dng", "not an image");
    VersionPreview raw("v", Q::largeSize, ImageType::DNG, std::nullopt, dir.file("broken.dng"), std::nullopt,
                       std::nullopt, std::nullopt);
    EXPECT_FALSE(raw.image());

    std::string design = "header";
    design.append(reinterpret_cast<const char*>(bytes.data()), 0); // no JPEG inside
    Core::ensureVips();
    void* buffer = nullptr;
    size_t length = 0;
    vips::VImage::black(8, 6).cast(VIPS_FORMAT_UCHAR).write_to_buffer(".png", &buffer, &length);
    design.append(static_cast<const char*>(buffer), length);
    g_free(buffer);
    design += "trailer";
    dir.write("poster.afdesign", design);
    VersionPreview affinity("v", Q::largeSize, ImageType::AFDESIGN, std::nullopt, dir.file("poster.afdesign"),
                            std::nullopt, std::nullopt, std::nullopt);
    auto embedded = affinity.image();
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->width(), 8u);

    std::ofstream(dir / "file.jpg", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    VersionPreview file("v", Q::largeSize, ImageType::JPG, std::nullopt, dir.file("file.jpg"), std::nullopt,
                        std::nullopt, std::nullopt);
    EXPECT_EQ(file.description(), "VersionPreview [File] quality=large path=file.jpg size=40.000 x 30.000");
    EXPECT_EQ(missingFile.dataSize(), bytes.size());
}
