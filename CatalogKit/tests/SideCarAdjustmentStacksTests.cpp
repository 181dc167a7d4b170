#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/On1SideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarAdjustmentStacks.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

TEST(SideCarAdjustmentStacks, DxoCropRects) {
    auto crop = DOPParser("X = { CropRect = { 0.1, 0.2, 0.5, 0.6 } }").root()->child("X");
    DxoImageAdjustmentStack stack(*crop, std::string("/p/IMG_1.CR2"));
    ASSERT_TRUE(stack.cropAdjustment());
    EXPECT_EQ(stack.cropAdjustment()->origin, (AdjustmentPoint{0.1, 0.2}));
    EXPECT_EQ(stack.cropAdjustment()->newSize, (AdjustmentSize{0.5, 0.6}));
    EXPECT_EQ(stack.cropAdjustment()->originalSize, (AdjustmentSize{1, 1}));
    EXPECT_TRUE(stack.cropAdjustment()->isEnabled());
    EXPECT_TRUE(stack.originalImageIsRaw());
    EXPECT_TRUE(stack.hasEnabledNativeAdjustments());
    EXPECT_FALSE(stack.hasNonSupportedAdjustments());
    EXPECT_TRUE(changesGeometry(stack));
    for (const auto* text : {"X = { CropRect = { 0.1, 0.2, 0.5 } }", "X = { CropRect = { 0.1, \"a\", 0.5, 0.6 } }"}) {
        DxoImageAdjustmentStack none(*DOPParser(text).root()->child("X"), std::string("/p/a.jpg"));
        EXPECT_FALSE(none.cropAdjustment()) << text;
        EXPECT_FALSE(none.originalImageIsRaw());
        EXPECT_FALSE(changesGeometry(none));
    }
    EXPECT_EQ(stack.description(), "DxoImageAdjustmentStack");
}

TEST(SideCarAdjustmentStacks, XmpOrientationsAndOn1Flags) {
    XmpImageAdjustmentStack turned(EXIFOrientation::RightTop, std::string("/p/a.dng"));
    EXPECT_EQ(turned.combinedRotation(), 90);
    ASSERT_TRUE(turned.flipAdjustment());
    EXPECT_EQ(turned.flipAdjustment()->type, FlipType::noFlip);
    EXPECT_FALSE(turned.flipAdjustment()->isEnabled());
    EXPECT_TRUE(turned.originalImageIsRaw());
    XmpImageAdjustmentStack mirrored(EXIFOrientation::RightBottom, std::nullopt);
    EXPECT_EQ(mirrored.combinedRotation(), 270);
    EXPECT_EQ(mirrored.flipAdjustment()->type, FlipType::FlipHorizontal);
    XmpImageAdjustmentStack plain(std::nullopt, std::nullopt);
    EXPECT_FALSE(plain.flipAdjustment());
    EXPECT_EQ(plain.combinedRotation(), 0);
    EXPECT_FALSE(plain.originalImageIsRaw());
    EXPECT_EQ(plain.description(), "XMPImageAdjustmentStack");
    On1ImageAdjustmentStack on1(std::string("IMG.NEF"));
    EXPECT_TRUE(on1.hasNonSupportedAdjustments());
    EXPECT_TRUE(on1.originalImageIsRaw());
    EXPECT_FALSE(On1ImageAdjustmentStack(std::nullopt).originalImageIsRaw());
}

TEST(SideCarAdjustmentStacks, DxoPreviewsOnlyForVersionsThatChangeTheGeometry) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    auto& base = TavikCatalogKitModule::libraryCachesURL();
    const auto saved = base;
    base = dir / "Caches";
    dir.write("Caches/com.dxo.PhotoLab7/previews/A/B/AB12.jpg", "x");
    dir.write("Caches/com.dxo.PhotoLab7/thumbnails/C/D/CD34.jpg", "x");
    dir.write("out.jpg", "x");
    const std::string text = R"(Sidecar = { Version = "18", Source = { Items = {
        { UUID = "AB12", ProcessingStatus = 3, OutputItems = { { Name = "out.jpg", ModificationDate = "1" } },
          Settings = { Overrides = { CropRect = { 0, 0, 0.5, 0.5 } } } },
        { UUID = "CD34", Settings = { Overrides = { Exposure = 1 } } },
    } } })";
    auto path = dir.write("IMG_1.CR2.dop", text);
    auto dxo = DxoSideCarDefinition::make(SideCarType::dxo, path.string(), dir.file("IMG_1.CR2"));
    ASSERT_TRUE(dxo);
    auto previews = dxo->getPreviews({std::string("AB12"), nullptr}, nullptr);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].quality, PreviewQuality::largeSize);
    EXPECT_EQ(previews[1].quality, PreviewQuality::fullSize);
    EXPECT_EQ(previews[1].path, dir.file("out.jpg"));
    EXPECT_EQ(previews[1].imageType, ImageType::JPG);
    EXPECT_TRUE(dxo->imageAdjustmentStack({std::string("CD34"), nullptr}));
    EXPECT_TRUE(dxo->getPreviews({std::string("CD34"), nullptr}, nullptr).empty());
    base = saved;
}
