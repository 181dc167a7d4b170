/*
 * Covers the display and editing of capture dates, which are kept as a wall clock plus an optional
 * UTC offset and zone name. A wall clock is stored as if its calendar fields were UTC, and the
 * utc() helper builds such values for inputs and expected results. The format tests turn dates and
 * offsets into text and convert between instants and wall clocks. The editing tests apply a shift,
 * a fixed date or a zone change to a batch, where an empty result means that the item is left
 * alone.
 */
#include <gtest/gtest.h>

#include "Shared/CaptureDate/CaptureDateEditing.h"
#include "Shared/CaptureDate/CaptureDateFormat.h"

using namespace Shared;
using Moment = CaptureDateEditing::Moment;
using Batch = CaptureDateEditing::BatchDate;

namespace {
// A wall clock given as its UTC calendar fields.
Platform::Date utc(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return Platform::Date(std::chrono::seconds(timegm(&t)));
}
} // namespace

TEST(CaptureDateFormat, OffsetLabels) {
    // Offsets are in seconds. Minutes show up when they are not zero, as in 19800 for +5:30, and
    // leftover seconds are dropped, so 7230 reads the same as 7200.
    const std::pair<std::int64_t, std::string> cases[] = {{0, "UTC"},        {7200, "UTC+2"},
                                                          {-18000, "UTC-5"}, {19800, "UTC+5:30"},
                                                          {7230, "UTC+2"},   {-12600, "UTC-3:30"}};
    for (const auto& [s, text] : cases)
        EXPECT_EQ(CaptureDateFormat::offsetLabel(s), text);
}

TEST(CaptureDateFormat, ZoneLabelsAndUTCFormatting) {
    auto w = utc(2024, 7, 1, 12, 0);
    EXPECT_EQ(CaptureDateFormat::zoneLabel(w, 7200, std::string("Europe/Paris"), "en_GB"),
              std::optional<std::string>("CEST"));
    // Paris is at 7200 in July, so a recorded 3600 does not fit the zone, and the label shows the
    // recorded offset. This case also switches the locale.
    EXPECT_EQ(CaptureDateFormat::zoneLabel(w, 3600, std::string("Europe/Paris"), "en_US"),
              std::optional<std::string>("UTC+1"));
    // With neither offset nor zone there is nothing to label; an unknown zone name falls back to
    // the offset, as the next check shows.
    EXPECT_FALSE(CaptureDateFormat::zoneLabel(w, std::nullopt, std::nullopt));
    EXPECT_EQ(CaptureDateFormat::zoneLabel(w, 3600, std::string("Not/AZone")),
              std::optional<std::string>("UTC+1"));

    // Auckland is 12 hours ahead of UTC in July. If formatting used the machine's zone, 23:30 on 1
    // July would print as 11:30 on 2 July. The setting outlives this block, so the test sets the
    // zone again later.
    CaptureDateFormat::setCurrentTimeZoneForTesting("Pacific/Auckland");
    auto text = CaptureDateFormat::string(utc(2024, 7, 1, 23, 30), CaptureDateFormat::Style::medium,
                                          CaptureDateFormat::Style::shortStyle, "en_GB");
    EXPECT_NE(text.find("1 Jul 2024"), std::string::npos) << text;
    EXPECT_NE(text.find("23:30"), std::string::npos) << text;
    auto plain = CaptureDateFormat::string(w, std::nullopt, std::nullopt, CaptureDateFormat::Style::medium,
                                           CaptureDateFormat::Style::none, "en_GB");
    // Without offset and zone, no bracketed zone label may follow the date.
    EXPECT_EQ(plain.find('('), std::string::npos);

    // Wall clocks of the machine's zone round-trip.
    CaptureDateFormat::setCurrentTimeZoneForTesting("Europe/Paris");
    // 10:00 UTC is 12:00 in Paris summer time, and absolute() must undo exactly what wallClock()
    // did.
    auto instant = utc(2024, 7, 1, 10, 0);
    EXPECT_EQ(CaptureDateFormat::wallClock(instant), utc(2024, 7, 1, 12, 0));
    EXPECT_EQ(CaptureDateFormat::absolute(utc(2024, 7, 1, 12, 0)), instant);
    CaptureDateFormat::setCurrentTimeZoneForTesting("");
}

TEST(CaptureDateEditing, OffsetsAndZoneMoves) {
    EXPECT_EQ(CaptureDateEditing::offset("Europe/Paris", utc(2024, 7, 1, 12, 0)), 7200);
    EXPECT_FALSE(CaptureDateEditing::offset("Nowhere/Land", utc(2024, 7, 1, 12, 0)));
    // 10:00 on the clock at +2 h, which is the instant 08:00 UTC.
    Moment m{utc(2024, 7, 1, 10, 0), 7200, std::nullopt};
    // With the last argument true the instant is kept and the clock moves: 08:00 UTC is 17:00 in
    // Tokyo at 32400 seconds. With false, below, the clock stays at 10:00 and just the offset
    // changes.
    auto shifted = CaptureDateEditing::apply(Batch::shift(0), {m}, std::string("Asia/Tokyo"), true);
    ASSERT_TRUE(shifted[0]);
    EXPECT_EQ(shifted[0]->wallClock, utc(2024, 7, 1, 17, 0));
    EXPECT_EQ(shifted[0]->offset, 32400);
    auto kept = CaptureDateEditing::apply(Batch::shift(0), {m}, std::string("Asia/Tokyo"), false);
    EXPECT_EQ(kept[0]->wallClock, utc(2024, 7, 1, 10, 0));
    EXPECT_EQ(kept[0]->offset, 32400);

    // An item without a date cannot be shifted, but it can be given one. The new date then carries
    // no offset or zone, since neither was supplied.
    EXPECT_FALSE(CaptureDateEditing::apply(Batch::shift(3600), {std::nullopt}, std::nullopt, false)[0]);
    auto set =
        CaptureDateEditing::apply(Batch::set(utc(2020, 1, 1, 0, 0)), {std::nullopt}, std::nullopt, false);
    ASSERT_TRUE(set[0]);
    EXPECT_FALSE(set[0]->offset);
    EXPECT_FALSE(set[0]->zoneID);
    // A zero shift without a zone changes nothing, so each item comes back empty rather than as an
    // unchanged copy.
    auto nothing = CaptureDateEditing::apply(Batch::shift(0), {m, m}, std::nullopt, false);
    EXPECT_FALSE(nothing[0]);
    EXPECT_FALSE(nothing[1]);
    // 32400 for Tokyo minus the recorded 7200 is 25200. The item without a date adds nothing to
    // the set.
    EXPECT_EQ(CaptureDateEditing::offsetChanges({m, std::nullopt}, "Asia/Tokyo"),
              (std::set<std::int64_t>{25200}));
    EXPECT_TRUE(CaptureDateEditing::offsetChanges({m}, "Bad/Zone").empty());
}

TEST(CaptureDateEditing, TextsAndCities) {
    // 90061 seconds is one day, one hour, one minute and one second; the second is dropped. Parts
    // that are zero are left out, as in 86460, unless nothing else remains. Negative shifts use
    // the Unicode minus sign U+2212, not a hyphen.
    const std::pair<std::int64_t, std::string> cases[] = {{0, "+0 min"},
                                                          {90061, "+1 j 1 h 1 min"},
                                                          {-3600, "\u22121 h"},
                                                          {86460, "+1 j 1 min"},
                                                          {59, "+0 min"}};
    for (const auto& [s, text] : cases)
        EXPECT_EQ(CaptureDateEditing::shiftText(s), text);
    // The name comes from the last part of the zone path, with underscores turned into spaces; a
    // locale adds the country. A path without any part comes back as it is.
    EXPECT_EQ(CaptureDateEditing::displayName("America/Argentina/Buenos_Aires"), "Buenos Aires");
    EXPECT_EQ(CaptureDateEditing::displayName("Asia/Tokyo", "en_US"), "Tokyo \u2014 Japan");
    EXPECT_EQ(CaptureDateEditing::displayName("//"), "//");
    // Longitude comes first and latitude second. 179 would not be a valid latitude.
    EXPECT_EQ(CaptureDateEditing::nearestCity(2.0, 48.0).name, "Paris");
    EXPECT_EQ(CaptureDateEditing::nearestCity(179, 0).name, "Auckland");
}
