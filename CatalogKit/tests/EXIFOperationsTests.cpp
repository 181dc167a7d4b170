#include <gtest/gtest.h>

#include "CatalogKit/Utils/EXIFOperations.h"
#include "CatalogKit/Utils/MetaUtilities.h"

using namespace CatalogKit;
using O = EXIFOrientation;

TEST(EXIFOperations, FractionsAndDates) {
    EXPECT_EQ(fractionText(rationalApproximation(0.004, 1e-6)), "1/250");
    EXPECT_EQ(fractionText(rationalApproximation(2.8, 1e-6)), "14/5");
    EXPECT_EQ(dateFromExifText("2021:06:01 10:20:30"), Platform::Date(std::chrono::seconds(1622542830)));
    EXPECT_FALSE(dateFromExifText("2021-06-01 10:20:30"));
    EXPECT_EQ(dateFromCompactText("20210601T102030+0200"), Platform::Date(std::chrono::seconds(1622542830 - 7200)));
    EXPECT_FALSE(dateFromCompactText("yesterday"));
}

TEST(EXIFOperations, Orientations) {
    const std::vector<O> all{O::TopLeft, O::TopRight, O::BottomRight, O::BottomLeft,
                             O::LeftTop, O::RightTop, O::RightBottom, O::LeftBottom};
    const std::vector<bool> mirrored{false, true, false, true, true, false, true, false};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(isMirrored(all[i]), mirrored[i]);
        EXPECT_EQ(isRotated(all[i]), i >= 4);
        EXPECT_EQ(orientedSize(all[i], 4, 3), i >= 4 ? std::make_pair(3.0, 4.0) : std::make_pair(4.0, 3.0));
        EXPECT_EQ(applying(all[i], OrientationOperation::identity), all[i]);
        // Applying a mirror twice gives the orientation back.
        EXPECT_EQ(applying(applying(all[i], OrientationOperation::horizontalMirror), OrientationOperation::horizontalMirror),
                  all[i]);
    }
    EXPECT_EQ(applying(O::RightTop, OrientationOperation::halfTurn), O::LeftBottom);
    EXPECT_EQ(applying(O::LeftTop, OrientationOperation::verticalMirror), O::LeftBottom);
}

TEST(EXIFOperations, SmallTexts) {
    EXPECT_EQ(joinedList(std::vector<std::string>{"a", "b"}), "a, b");
    EXPECT_FALSE(joinedList(std::nullopt));
    std::string text = "caf\xC3\xA9";
    removeLastCharacter(text);
    EXPECT_EQ(text, "caf");
}
