#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "Core/Dates/DataUtilities.h"

using namespace Core;

namespace {
Platform::Date utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return Platform::Date(std::chrono::seconds(timegm(&tm)));
}

class InZone {
public:
    explicit InZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};
} // namespace

TEST(DataUtilities, ParsesAndWritesTheStoredForms) {
    InZone paris("Europe/Paris");
    EXPECT_EQ(DataUtilities::meridiemUTCFormatter().date("2009-07-21 @ 10:20:30 PM"),
              utc(2009, 7, 21, 22, 20, 30));
    EXPECT_EQ(DataUtilities::compactZonedFormatter().date("20210504T120000+0200"), utc(2021, 5, 4, 10, 0, 0));
    EXPECT_EQ(DataUtilities::compactZonedFormatter().string(utc(2021, 5, 4, 10, 0, 0)),
              "20210504T120000+0200");
    EXPECT_EQ(DataUtilities::isoZonedFormatter().string(utc(2021, 5, 4, 10, 0, 0)),
              "2021-05-04T12:00:00+02:00");
    EXPECT_EQ(DataUtilities::xmpString(utc(2021, 5, 4, 10, 0, 0)), "2021-05-04T12:00:00");
    EXPECT_EQ(DataUtilities::date("2021-05-04T12:00:00"), utc(2021, 5, 4, 10, 0, 0));
    EXPECT_EQ(DataUtilities::date("2021-05-04T12:00:00+02:00"), utc(2021, 5, 4, 10, 0, 0));
    EXPECT_EQ(DataUtilities::date("2021-05-04T12:00:00.5000Z"),
              utc(2021, 5, 4, 12, 0, 0) + std::chrono::milliseconds(500));
    EXPECT_FALSE(DataUtilities::date(""));
    EXPECT_FALSE(DataUtilities::date("04/05/2021"));
    EXPECT_EQ(DataUtilities::exifMillisecondsUTCFormatter().string(utc(2020, 1, 2, 3, 4, 5) +
                                                                   std::chrono::milliseconds(60)),
              "2020:01:02 03:04:05.060");
    auto meridiem = DataUtilities::meridiemFormatter(TimeZone::utc(), true);
    EXPECT_EQ(meridiem.string(utc(2020, 1, 2, 15, 4, 5)), "2020-01-02T03:04:05 PM UTC");
}

TEST(DataUtilities, ZeroOffsetIsWrittenAsZ) {
    InZone london("UTC");
    EXPECT_EQ(DataUtilities::isoZonedFormatter().string(utc(2021, 1, 1, 0, 0, 0)), "2021-01-01T00:00:00Z");
}

TEST(CountOnDate, OrdersByCountOnly) {
    CountOnDate a{utc(2021, 5, 4, 10, 0, 0), 3}, b{utc(2020, 1, 1, 0, 0, 0), 3},
        c{utc(2019, 1, 1, 0, 0, 0), 1};
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a == b);
    std::vector<CountOnDate> list{a, c, b};
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list.front(), c);
    EXPECT_EQ(a.debugDescription(), "Count: 3 onDate: 2021-05-04T10:00:00.000Z");
    EXPECT_DOUBLE_EQ(DataUtilities::radiansToDegrees(DataUtilities::degreesToRadians(30)), 30);
}
