// Dates across the whole calendar a catalog can hold, and the double
// intervals that fall outside what a Date holds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

using namespace Platform;
using namespace std::chrono;

namespace {

// The day becomes a Date before the time of day is added, so the sum is made in Date's own unit
// and keeps the milliseconds. The fields are read as UTC.
Date dateOf(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return Date{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

} // namespace

// The 1677 and 2262 rows sit at the two ends of what a signed 64-bit count of nanoseconds around
// 1970 can reach, so arithmetic passing through nanoseconds would overflow there. The 1969 row is
// a negative time with a fraction, where rounding toward zero would give the wrong second.
TEST(DateRange, CalendarFieldsTextAndIntervalsAreExactFromYearOneToBeyond10000) {
    struct Case {
        int y;
        unsigned mo, d;
        int h, mi, s, ms;
        const char* text;
        bool textReadsBack; // the text form has four-digit years only
    } cases[] = {
        {1, 1, 1, 0, 0, 0, 0, "0001-01-01 00:00:00.000", true},
        {1677, 9, 21, 0, 12, 43, 145, "1677-09-21 00:12:43.145", true},
        {1677, 9, 20, 23, 59, 59, 999, "1677-09-20 23:59:59.999", true},
        {1969, 12, 31, 23, 59, 59, 500, "1969-12-31 23:59:59.500", true},
        {2262, 4, 11, 23, 47, 16, 854, "2262-04-11 23:47:16.854", true},
        {2262, 4, 12, 0, 0, 0, 0, "2262-04-12 00:00:00.000", true},
        {9999, 12, 31, 23, 59, 59, 999, "9999-12-31 23:59:59.999", true},
        {10000, 1, 1, 0, 0, 0, 0, "10000-01-01 00:00:00.000", false},
        {10001, 3, 4, 5, 6, 7, 8, "10001-03-04 05:06:07.008", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Date date = dateOf(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        const LocalDateTime fields = utcDateTime(date);
        // The last field is in nanoseconds: 145 ms becomes 145000000.
        EXPECT_EQ(fields, (LocalDateTime{c.y, int(c.mo), int(c.d), c.h, c.mi, c.s, c.ms * 1000000L}));
        EXPECT_EQ(dateFromLocalDateTime(fields, TimeZone::utc()), date);
        EXPECT_EQ(localDateTime(date, TimeZone::utc()), fields);
        EXPECT_EQ(databaseDateString(date), c.text);
        if (c.textReadsBack)
            EXPECT_EQ(dateFromDatabaseString(c.text), date);
        else
            EXPECT_FALSE(dateFromDatabaseString(c.text));

        // Whole seconds survive the double intervals exactly.
        const Date whole = floor<seconds>(date);
        // `whole` is floored, not truncated: 1969-12-31 23:59:59.500 is -0.5 s and becomes -1 s. A
        // double holds whole numbers exactly up to 2^53, about 9.0e15, and year 10001 is about
        // 2.5e11 s away, so exact equality can be demanded.
        EXPECT_EQ(dateWithTimeIntervalSinceReferenceDate(timeIntervalSinceReferenceDate(whole)), whole);
        EXPECT_EQ(dateWithTimeIntervalSince1970(timeIntervalSince1970(whole)), whole);
    }
}

// A 64-bit nanosecond count spans about 292 years each way. 1701 is 300 years before 2001 but 269
// before 1970; 2281 is 280 years after 2001 but 311 after 1970. Between them the two rows catch
// such a count from either epoch.
TEST(DateRange, LargeIntervalsSince2001GiveTheirTrueYear) {
    struct Case {
        double sinceReferenceDate;
        int year, month, day;
    } cases[] = {
        {-63113904000.0, 1, 1, 1},
        {252423993600.0 - 1.0, 9999, 12, 31},
        {252423993600.0, 10000, 1, 1},
        {252423993600.0 + 366.0 * 86400.0, 10001, 1, 1},
        {-9467107200.0, 1701, 1, 1},
        {8835955200.0, 2281, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sinceReferenceDate);
        const auto fields = utcDateTime(dateWithTimeIntervalSinceReferenceDate(c.sinceReferenceDate));
        EXPECT_EQ(fields.year, c.year);
        EXPECT_EQ(fields.month, c.month);
        EXPECT_EQ(fields.day, c.day);
    }
}

TEST(DateRange, NonFiniteAndHugeIntervalsSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds;
        Date expected;
    } cases[] = {
        {nan, Date::max()},     {inf, Date::max()},      {-inf, Date::min()}, {1e300, Date::max()},
        {-1e300, Date::min()},  {9.3e12, Date::max()},   {-9.3e12, Date::min()},
        {std::numeric_limits<double>::max(), Date::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(dateWithTimeIntervalSince1970(c.seconds), c.expected);
        // The same limits hold from 2001, because the 978307200 s between the epochs does not
        // bring a value back into range: -9.3e12 becomes about -9.299e12, still below the lowest
        // Date at about -9.223e12.
        EXPECT_EQ(dateWithTimeIntervalSinceReferenceDate(c.seconds), c.expected);
    }
    // Just inside the range from 2001 but past it once the reference date is added.
    EXPECT_EQ(dateWithTimeIntervalSinceReferenceDate(9.2233e12), Date::max());

    // The ends of the type still have true fields and text.
    EXPECT_EQ(utcDateTime(Date::max()), (LocalDateTime{294247, 1, 10, 4, 0, 54, 775807000L}));
    // The fraction counts upward even before 1970: the lowest value, -9223372036854.775808 s, is
    // floored to -9223372036855 s plus 0.224192 s.
    EXPECT_EQ(utcDateTime(Date::min()), (LocalDateTime{-290308, 12, 21, 19, 59, 5, 224192000L}));
    // Rounding .775807 up to .776 gives a time later than Date::max(), so the rounded value cannot
    // itself be held in a Date.
    EXPECT_EQ(databaseDateString(Date::max()), "294247-01-10 04:00:54.776");
    EXPECT_EQ(iso8601String(Date::max()), "294247-01-10T04:00:54Z");
}

// Halves go to the even millisecond: 0.5 ms gives .000 and 1.5 ms gives .002, with the same rule
// below zero. In the last row the rounding carries into the seconds, from :20.9996 to :21.000.
TEST(DateRange, DatabaseTextKeepsItsMillisecondRounding) {
    struct Case {
        double since1970;
        const char* text;
    } cases[] = {
        {0.0005, "1970-01-01 00:00:00.000"},  {0.0015, "1970-01-01 00:00:00.002"},
        {-0.0005, "1970-01-01 00:00:00.000"}, {-0.0015, "1969-12-31 23:59:59.998"},
        {0.0004, "1970-01-01 00:00:00.000"},  {0.0006, "1970-01-01 00:00:00.001"},
        {1700000000.9996, "2023-11-14 22:13:21.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(databaseDateString(dateWithTimeIntervalSince1970(c.since1970)), c.text);
    }
}

TEST(DateRange, TextFractionsAreKeptToTheMicrosecond) {
    auto parsed = dateFromISO8601("2024-05-06T07:08:09.1234567Z");
    ASSERT_TRUE(parsed);
    // The seventh digit is dropped, not rounded: .1234567 gives 123456 microseconds, where
    // rounding would give 123457.
    EXPECT_EQ(*parsed, dateOf(2024, 5, 6, 7, 8, 9, 123) + microseconds{456});
    EXPECT_EQ(iso8601String(*parsed, true), "2024-05-06T07:08:09.123Z");
    EXPECT_FALSE(dateFromISO8601("10001-01-01T00:00:00Z"));
    EXPECT_EQ(dateFromDatabaseString("9999-12-31 23:59:59.999999"),
              dateOf(9999, 12, 31, 23, 59, 59, 999) + microseconds{999});
}
