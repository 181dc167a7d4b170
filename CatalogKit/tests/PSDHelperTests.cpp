#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/FastThumbnails.h"
#include "CatalogKit/Utils/PSDHelper.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

struct Document {
    std::uint16_t channels = 3, depth = 8, mode = 3;
    std::uint32_t width = 60, height = 40;
    std::uint32_t colourModeLength = 0; // the length the file claims
    bool truncateAfterHeader = false;
};

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

// A document with no layers whose merged planes are raw and flat.
fs::path writePSD(const fs::path& path, const Document& d) {
    std::string out = "8BPS";
    put16(out, 1);
    out.append(6, '\0');
    put16(out, d.channels);
    put32(out, d.height);
    put32(out, d.width);
    put16(out, d.depth);
    put16(out, d.mode);
    if (!d.truncateAfterHeader) {
        put32(out, d.colourModeLength);
        put32(out, 0); // image resources
        put32(out, 0); // layers and masks
        put16(out, 0); // raw planes
        const std::size_t plane = std::size_t(d.width) * d.height * (d.depth / 8);
        for (int c = 0; c < d.channels; ++c)
            out.append(plane, static_cast<char>(c == 0 ? 200 : c == 1 ? 100 : c == 2 ? 50 : 255));
    }
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

} // namespace

TEST(PSDHelper, RGBDocumentsGiveTheirMergedImage) {
    QuilloTest::TempDir dir("psd");
    auto preview = PSDHelper(writePSD(dir / "a.psd", {}).string()).previewImage();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 60);
    EXPECT_EQ(preview->height, 40);
    EXPECT_EQ(preview->longDimension(), 60);
    EXPECT_EQ(preview->bitsPerChannel, 8);
    EXPECT_FALSE(preview->hasAlpha);
    auto image = preview->createSafeImage();
    ASSERT_TRUE(image);
    preview.reset();
    EXPECT_EQ(image->width(), 60u) << "the image outlives its document";
    EXPECT_FALSE(image->hasAlphaChannel());

    Document tall;
    tall.width = 40;
    tall.height = 60;
    tall.depth = 16;
    auto deep = PSDHelper(writePSD(dir / "b.psd", tall).string()).previewImage();
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->longDimension(), 60);
    EXPECT_TRUE(deep->createSafeImage());

    Document extra;
    extra.channels = 4;
    auto withChannel = PSDHelper(writePSD(dir / "c.psd", extra).string()).previewImage();
    ASSERT_TRUE(withChannel);
    EXPECT_FALSE(withChannel->hasAlpha) << "an extra channel without transparency mask is no alpha";
}

TEST(PSDHelper, OtherDocumentsGiveNothingOrOnlyTheirSize) {
    QuilloTest::TempDir dir("psd");
    struct Case {
        const char* name;
        Document document;
        bool preview;
    };
    Document cmyk, grey, flat, bogusLength, truncated, oddDepth, twoPlanes, floating;
    cmyk.mode = 4;
    cmyk.channels = 4;
    grey.mode = 1;
    grey.channels = 1;
    bogusLength.colourModeLength = 0xffffffffu;
    truncated.truncateAfterHeader = true;
    oddDepth.depth = 1;
    twoPlanes.channels = 2;
    floating.depth = 32;
    const std::vector<Case> cases{
        {"CMYK", cmyk, false},       {"grey", grey, false},          {"lengths past the end", bogusLength, false},
        {"no sections", truncated, false}, {"one bit", oddDepth, false}, {"two planes", twoPlanes, false},
        {"32 bits", floating, true},
    };
    for (const auto& c : cases) {
        auto preview = PSDHelper(writePSD(dir / (std::string(c.name) + ".psd"), c.document).string()).previewImage();
        EXPECT_EQ(bool(preview), c.preview) << c.name;
        if (preview) {
            EXPECT_EQ(preview->bitsPerChannel, 32);
            EXPECT_FALSE(preview->createSafeImage()) << "no floating-point rendering";
        }
    }
}

TEST(PSDHelper, UnreadableFilesAreReportedOnStandardError) {
    QuilloTest::TempDir dir("psd");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PSDHelper((dir / "none.psd").string()).previewImage());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open file.\n");
    std::ofstream(dir / "text.psd") << "not a document at all";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PSDHelper((dir / "text.psd").string()).previewImage());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create document.\n");
    EXPECT_FALSE(PSDHelper(std::nullopt).previewImage());
}

TEST(FastThumbnails, PSDDocumentsUseTheirOwnRendering) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir("psd");
    Document big;
    big.width = 400;
    big.height = 300;
    const auto path = writePSD(dir / "big.PSD", big).string();
    auto resized = fastThumbnail(path, 100, 200, 6);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->origin, VersionThumbnail::Origin(VersionThumbnail::Origin::Kind::master));
    EXPECT_EQ(resized->image()->width(), 200u) << "the orientation is not applied to renderings";
    EXPECT_TRUE(log.contains("Thumbnails | PSDKit | Using PSD rendering of size"));
    EXPECT_TRUE(log.contains("and resized to 200"));

    auto whole = fastThumbnail(path, 100, std::nullopt, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->image()->width(), 400u);

    EXPECT_FALSE(fastThumbnail(path, 500, std::nullopt, std::nullopt)) << "the file itself is small too";
    EXPECT_TRUE(log.contains("Thumbnails | PSDKit | Rendered PSD at path " + path + " is too small."));

    Document cmyk;
    cmyk.mode = 4;
    cmyk.channels = 4;
    const auto other = writePSD(dir / "cmyk.psd", cmyk).string();
    fastThumbnail(other, 10, std::nullopt, std::nullopt);
    EXPECT_TRUE(log.contains("Thumbnails | PSDKit | Failed to use PSD rendering for " + other));
}
