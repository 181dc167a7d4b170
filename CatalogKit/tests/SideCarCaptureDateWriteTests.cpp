#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/CaptureDateWrite.h"

using namespace CatalogKit;
using namespace std::chrono;

TEST(SideCarCaptureDateWrite, RendersXmpDatesAndOffsets) {
    const Platform::Date wall = sys_days(2023y / May / 1) + 14h + 30min;
    EXPECT_EQ((CaptureDateWrite{wall, 7200}).xmpDateString(), "2023-05-01T14:30:00.000+02:00");
    EXPECT_EQ((CaptureDateWrite{wall, std::nullopt}).xmpDateString(), "2023-05-01T14:30:00.000");
    const std::vector<std::pair<int, std::string>> offsets{
        {7200, "+02:00"}, {-16200, "-04:30"}, {0, "+00:00"}, {30, "+00:00"}, {-30, "-00:00"}};
    for (const auto& [seconds, text] : offsets)
        EXPECT_EQ((CaptureDateWrite{wall, seconds}).offsetString(), text) << seconds;
    EXPECT_EQ((CaptureDateWrite{wall, std::nullopt}).offsetString(), std::nullopt);
    EXPECT_NE((CaptureDateWrite{wall, 0}), (CaptureDateWrite{wall, std::nullopt}));
    EXPECT_EQ(CaptureDateWrite::formatter("yyyy:MM:dd HH:mm:ss")(wall), "2023:05:01 14:30:00");
}

TEST(SideCarCaptureDateWrite, ParsesMetadataDateTexts) {
    auto utc = CaptureDateWrite::make("2023-05-01T14:30:00Z");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->offset, 0);
    EXPECT_TRUE(utc->xmpDateString().ends_with("+00:00"));
    auto zoned = CaptureDateWrite::make("2023-05-01T14:30:00+02:00");
    ASSERT_TRUE(zoned);
    EXPECT_EQ(zoned->date, Platform::Date(sys_days(2023y / May / 1) + 14h + 30min));
    EXPECT_EQ(zoned->offset, 7200);
    EXPECT_FALSE(CaptureDateWrite::make("yesterday"));
}
