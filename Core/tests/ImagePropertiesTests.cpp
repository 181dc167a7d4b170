/*
 * Feeds small JSON dictionaries to ImageProperties and checks the typed values it reads from them,
 * with no image file involved. The getters look through the groups in a fixed order, and a value
 * that is missing or of the wrong type counts as absent, so the search moves on or ends in a
 * default.
 */
#include <gtest/gtest.h>

#include "Core/ImageIO/ImageProperties.h"

using Core::ImageProperties;
using nlohmann::json;

// Orientation 6 is a quarter turn and swaps the sides; 3 is a half turn and keeps them.
TEST(ImageProperties, OrientedPixelSizeSwapsForQuarterTurns) {
    ImageProperties p(json{{"Orientation", 6}, {"PixelWidth", 4000}, {"PixelHeight", 3000}});
    ASSERT_TRUE(p.orientedPixelSize());
    EXPECT_EQ(*p.orientedPixelSize(), (ImageProperties::PixelSize{3000, 4000}));
    ImageProperties q(json{{"Orientation", 3}, {"PixelWidth", 4000}, {"PixelHeight", 3000}});
    EXPECT_EQ(*q.orientedPixelSize(), (ImageProperties::PixelSize{4000, 3000}));
}

TEST(ImageProperties, OrientationFallsBackThroughGroups) {
    // The TIFF group is asked before IPTC, so 8 wins over 3. With neither present the answer is 1.
    EXPECT_EQ(ImageProperties(json{{"{TIFF}", {{"Orientation", 8}}}, {"{IPTC}", {{"ImageOrientation", 3}}}})
                  .orientation(),
              8);
    EXPECT_EQ(ImageProperties(json{{"{IPTC}", {{"ImageOrientation", 3}}}}).orientation(), 3);
    EXPECT_EQ(ImageProperties(json::object()).orientation(), 1);
    // A text orientation is not a number and falls through.
    EXPECT_EQ(ImageProperties(json{{"Orientation", "6"}}).orientation(), 1);
}

TEST(ImageProperties, LoopCountAndDelays) {
    // A GIF group that is there but empty already decides the matter: the count is its default 1,
    // and the PNG value 0 is not consulted.
    ImageProperties gifWins(json{{"{GIF}", json::object()}, {"{PNG}", {{"LoopCount", 0}}}});
    EXPECT_EQ(gifWins.loopCount(), 1);
    ImageProperties pngOnly(json{{"{PNG}", {{"LoopCount", 0}}}});
    EXPECT_EQ(pngOnly.loopCount(), 0);
    // Delays behave differently from loop counts: zero in both GIF entries counts as no delay, so
    // the PNG value 0.5 is used.
    ImageProperties delays(
        json{{"{GIF}", {{"DelayTime", 0}, {"UnclampedDelayTime", 0}}}, {"{PNG}", {{"DelayTime", 0.5}}}});
    ASSERT_TRUE(delays.delayTime());
    EXPECT_DOUBLE_EQ(*delays.delayTime(), 0.5);
    EXPECT_FALSE(delays.gif()->delayTime());
}

TEST(ImageProperties, ValuesOfTheWrongTypeAreAbsent) {
    // Text is not taken for a number, and one missing side is enough to leave the oriented size
    // empty. The number 1 does pass as true.
    ImageProperties p(json{
        {"PixelWidth", "4000"}, {"PixelHeight", 3000}, {"{GIF}", {{"HasGlobalColorMap", 1}}}, {"{Exif}", 5}});
    EXPECT_FALSE(p.pixelWidth());
    EXPECT_FALSE(p.orientedPixelSize());
    EXPECT_TRUE(p.gif()->hasGlobalColorMap());
    EXPECT_FALSE(p.exif()); // a group must be a dictionary
    // An integer getter accepts 72.0 because it is whole, but gives nothing for 72.5 instead of
    // rounding.
    ImageProperties whole(json{{"{TIFF}", {{"XResolution", 72.0}, {"YResolution", 72.5}}}});
    EXPECT_EQ(whole.tiff()->xResolution(), 72);
    EXPECT_FALSE(whole.tiff()->yResolution());
}

TEST(ImageProperties, WithOrientationHasOneEntry) {
    auto p = ImageProperties::withOrientation(6);
    EXPECT_EQ(p.rawValue.size(), 1u);
    EXPECT_EQ(p.orientation(), 6);
    EXPECT_FALSE(p.orientedPixelSize());
}
