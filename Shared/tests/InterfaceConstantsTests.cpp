/*
 * Checks that an absent colour asset gives a built-in colour, no colour or an exception depending
 * on its name, and that fixed interface constants keep their values.
 */
#include <gtest/gtest.h>

#include "Shared/Config/InterfaceConstants.h"

using namespace Shared;

TEST(ThemeColors, MissingAssetsFollowTheirRule) {
    ThemeColors colors;
    EXPECT_EQ(colors.color("OnlineFontColor"), (ThemeColor{0, 0.78, 0.33, 1}));
    EXPECT_EQ(colors.color("IgnoredFaceShapeFillColor")->alpha, 0.0);
    EXPECT_FALSE(colors.color("ControlTextColor"));
    EXPECT_THROW(colors.color("QuilloBlack"), ThemeColorError);
    colors.load({{"QuilloBlack", ThemeColor{0.1, 0.1, 0.1, 1}}});
    EXPECT_EQ(colors.color("QuilloBlack"), (ThemeColor{0.1, 0.1, 0.1, 1}));
    auto hex = colors.color("#353334");
    ASSERT_TRUE(hex);
    // The first pair, 0x35 = 53, becomes 53 / 255, about 0.208.
    EXPECT_NEAR(hex->red, 0x35 / 255.0, 1e-9);
    EXPECT_FALSE(ThemeColor::fromHex("#35333"));
    // Seven characters, as long as "#353334", so a length check alone would not reject it.
    EXPECT_FALSE(ThemeColor::fromHex("353334x"));
}

TEST(UIConstants, NamesAndStyles) {
    EXPECT_EQ(UIConstants::multipleValuesMarker, "***||MultipleValues||***");
    EXPECT_EQ(UIConstants::allMapStyles.front(), UIConstants::MapStyle::standard);
    EXPECT_EQ(UIConstants::controllers().size(), 17u);
}
