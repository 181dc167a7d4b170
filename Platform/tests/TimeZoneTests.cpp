/*
 * Checks zone lookup, wall clock conversion and date text against instants built from UTC fields,
 * so the expected values do not depend on the machine's zone. Zones come from a name, a fixed
 * offset or the process environment, and the resulting values are passed on to the conversion,
 * formatting and parsing calls. The TZ variable and the test override are state of the whole
 * process, so a test that changes them has to undo both before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

using namespace Platform;
using namespace std::chrono;

namespace {

// sys_days counts from the 1970 epoch in UTC, so TZ cannot shift the result, not even inside an
// InZone scope.
Date utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Date(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s});
}

// Sets $TZ for one test and puts the old value back.
class InZone {
public:
    explicit InZone(const char* zone) {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~InZone() {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was absent is removed again.
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

} // namespace

TEST(TimeZone, OffsetsFollowTheZonesRules) {
    struct Case {
        const char* zone;
        Date at;
        int offset;
        bool daylight;
    };
    // Adelaide in January is in southern summer: 9.5 h plus 1 h of daylight time is 37800 s.
    // Kolkata covers a half-hour offset without daylight time, 5.5 h or 19800 s.
    const Case cases[] = {
        {"Europe/Paris", utc(2024, 7, 1, 12), 7200, true},
        {"Europe/Paris", utc(2024, 1, 1, 12), 3600, false},
        {"America/New_York", utc(2024, 7, 1, 12), -4 * 3600, true},
        {"Asia/Kolkata", utc(2024, 7, 1, 12), 19800, false},
        {"Australia/Adelaide", utc(2024, 1, 1, 12), 37800, true},
        {"UTC", utc(2024, 7, 1, 12), 0, false},
    };
    for (const auto& c : cases) {
        auto zone = TimeZone::named(c.zone);
        // Ends the test on a failed lookup, since the lines below dereference zone.
        ASSERT_TRUE(zone) << c.zone;
        EXPECT_EQ(zone->identifier(), c.zone);
        EXPECT_EQ(zone->secondsFromGMT(c.at), c.offset) << c.zone;
        EXPECT_EQ(zone->isDaylightSavingTime(c.at), c.daylight) << c.zone;
    }
    EXPECT_FALSE(TimeZone::named("Not/AZone"));
    EXPECT_FALSE(TimeZone::named(""));
}

TEST(TimeZone, FixedZonesAndUTC) {
    EXPECT_EQ(TimeZone::utc().identifier(), "UTC");
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(utc(2024, 7, 1)), 0);
    struct Case {
        int seconds;
        const char* identifier;
    };
    // The sign covers hours and minutes together: -12600 s is 3 h 30 min behind, hence GMT-0330
    // and not -4 h plus 30 min.
    const Case cases[] = {{7200, "GMT+0200"}, {-12600, "GMT-0330"}, {0, "GMT+0000"}, {20700, "GMT+0545"}};
    for (const auto& c : cases) {
        auto zone = TimeZone::gmtOffset(c.seconds);
        EXPECT_EQ(zone.identifier(), c.identifier);
        EXPECT_EQ(zone.secondsFromGMT(utc(2024, 7, 1)), c.seconds);
        EXPECT_FALSE(zone.isDaylightSavingTime(utc(2024, 7, 1)));
    }
}

TEST(TimeZone, ShortNamesDependOnTheLocale) {
    auto paris = *TimeZone::named("Europe/Paris");
    EXPECT_EQ(paris.shortName(utc(2024, 7, 1), "en_GB"), "CEST");
    EXPECT_EQ(paris.shortName(utc(2024, 7, 1), "en_US"), "GMT+2");
    EXPECT_EQ(TimeZone::named("America/Los_Angeles")->shortName(utc(2024, 7, 1), "en_US"), "PDT");
}

TEST(TimeZone, TheCurrentZoneFollowsTZAndTheTestOverride) {
    {
        // The block destroys tokyo before paris below is made, so TZ is back at its old value in
        // between.
        InZone tokyo("Asia/Tokyo");
        EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
        EXPECT_EQ(TimeZone::current().secondsFromGMT(utc(2024, 7, 1)), 9 * 3600);
        // The override wins over TZ. InZone does not restore it, so it must be lifted before the
        // block ends or later tests would see it.
        TimeZone::setCurrentForTesting("Europe/Paris");
        EXPECT_EQ(TimeZone::current().identifier(), "Europe/Paris");
        TimeZone::setCurrentForTesting("");
        EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
    }
    InZone paris("Europe/Paris");
    EXPECT_EQ(TimeZone::current().secondsFromGMT(utc(2024, 1, 1)), 3600);
}

TEST(TimeZone, WallClocksAndLocalFieldsRoundTrip) {
    auto paris = *TimeZone::named("Europe/Paris");
    struct Case {
        LocalDateTime local;
        Date instant;
    };
    // The last local field counts nanoseconds: 500000 matches the 500 microseconds added to the
    // instant. The 1969 case lies before the epoch, where a division rounding toward zero would
    // pick the wrong day. In the 1900 case 01:00 minus 561 s is 00:50:39 UTC.
    const Case cases[] = {
        {{2024, 7, 1, 12, 0, 0, 0}, utc(2024, 7, 1, 10)},
        {{2024, 1, 1, 0, 30, 15, 500000}, utc(2023, 12, 31, 23, 30, 15) + microseconds(500)},
        {{1969, 12, 31, 23, 59, 59, 0}, utc(1969, 12, 31, 22, 59, 59)},
        {{1900, 3, 1, 1, 0, 0, 0}, utc(1900, 3, 1, 1) - seconds(561)}, // Paris mean time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localDateTime(c.instant, paris), c.local) << c.local.year;
        EXPECT_EQ(dateFromLocalDateTime(c.local, paris), c.instant) << c.local.year;
    }
    // 02:30 does not exist on 31 March 2024 in Paris: it reads as 03:30.
    EXPECT_EQ(dateFromLocalDateTime({2024, 3, 31, 2, 30, 0, 0}, paris), utc(2024, 3, 31, 1, 30));
    // Days past the month's end carry over.
    EXPECT_EQ(dateFromLocalDateTime({2024, 2, 31, 0, 0, 0, 0}, TimeZone::utc()), utc(2024, 3, 2));
    // Noon in July is far from a clock change, so 7200 holds whether the argument is read as an
    // instant or as Paris wall time.
    EXPECT_EQ(paris.secondsFromGMTAtWallClock(utc(2024, 7, 1, 12)), 7200);
}

TEST(DateText, PatternsAndStyles) {
    auto paris = *TimeZone::named("Europe/Paris");
    const Date at = utc(2024, 7, 1, 10, 5, 9) + milliseconds(42);
    struct Case {
        const char* pattern;
        TimeZone zone;
        const char* text;
    };
    // In Paris the instant reads 12:05:09.042, so hh gives 12 with PM. ZZZZZ writes +02:00 there
    // but a plain Z at offset zero.
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss", paris, "2024-07-01 12:05:09"},
        {"yyyyMMdd-HHmmss", TimeZone::utc(), "20240701-100509"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ", paris, "2024-07-01T12:05:09.042+02:00"},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", TimeZone::utc(), "2024-07-01T10:05:09Z"},
        {"hh:mm a", paris, "12:05 PM"},
        {"VV", paris, "Europe/Paris"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateText::format(at, c.pattern, c.zone), c.text) << c.pattern;
    // The date and the time are looked for separately, so the text that joins them may vary.
    auto styled = DateText::format(at, DateStyle::medium, DateStyle::shortStyle, paris, "en_GB");
    EXPECT_NE(styled.find("1 Jul 2024"), std::string::npos) << styled;
    EXPECT_NE(styled.find("12:05"), std::string::npos) << styled;
}

TEST(DateText, ParsingNeedsTheWholeText) {
    auto paris = *TimeZone::named("Europe/Paris");
    EXPECT_EQ(DateText::parse("2024-07-01 12:05:09", "yyyy-MM-dd HH:mm:ss", paris),
              utc(2024, 7, 1, 10, 5, 9));
    // An offset in the text beats the zone argument: read as Paris time, 12:05:09 would be
    // 10:05:09 UTC.
    EXPECT_EQ(DateText::parse("2024-07-01 12:05:09+0000", "yyyy-MM-dd HH:mm:ssZ", paris),
              utc(2024, 7, 1, 12, 5, 9));
    for (const char* text : {"2024-07-01 12:05", "2024-07-01 12:05:09 and more", "", "2024-13-01 12:05:09"})
        EXPECT_FALSE(DateText::parse(text, "yyyy-MM-dd HH:mm:ss", paris)) << text;
}
