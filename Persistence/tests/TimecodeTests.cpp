#include <gtest/gtest.h>

#include "Persistence/Models/App/VideoMetadata/Timecode.h"

using namespace Persistence;

namespace {
TimecodeRate rate(const char* text) {
    return TimecodeRate::fromText(text);
}
} // namespace

TEST(TimecodeRates, TextsOfTheStandardRates) {
    struct Case {
        const char* text;
        Fraction frameDuration;
        bool drop;
        char separator;
        int digits;
        std::int64_t nominal;
    };
    const std::vector<Case> cases = {
        {"23.976", {1001, 24000}, false, ':', 2, 24}, {"24", {1, 24}, false, ':', 2, 24},
        {"24.98", {1001, 25000}, false, ':', 2, 25},  {"29.97d", {1001, 30000}, true, ';', 2, 30},
        {"30d", {1, 30}, true, ';', 2, 30},           {"59.94", {1001, 60000}, false, ':', 2, 60},
        {"90p", {1, 90}, false, ':', 2, 90},          {"95.904", {1001, 96000}, false, ':', 2, 96},
        {"119.88", {1001, 120000}, false, ':', 3, 120}, {"120d", {1, 120}, true, ';', 3, 120},
    };
    ASSERT_EQ(TimecodeRate::standardRates().size(), 23u);
    for (const auto& c : cases) {
        auto r = rate(c.text);
        EXPECT_TRUE(r.isStandard()) << c.text;
        EXPECT_EQ(r.text(), c.text);
        EXPECT_EQ(r.frameDuration(), c.frameDuration) << c.text;
        EXPECT_EQ(r.isDropFrame(), c.drop) << c.text;
        EXPECT_EQ(r.separator(), c.separator) << c.text;
        EXPECT_EQ(r.frameDigits(), c.digits) << c.text;
        EXPECT_EQ(r.nominalFramesPerSecond(), c.nominal) << c.text;
    }
}

TEST(TimecodeRates, OtherRatesAreTheirDecimalNumber) {
    struct Case {
        const char* text;
        double fps;
        const char* written;
        int digits;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"12.5", 12.5, "12.5", 2, true}, {"30.0", 30, "30.0", 2, true}, {"7", 7, "7.0", 1, true},
        {"23.98", 23.98, "23.98", 2, true}, {"abc", 0, "0.0", 1, false}, {"", 0, "0.0", 1, false},
    };
    for (const auto& c : cases) {
        auto r = rate(c.text);
        EXPECT_FALSE(r.isStandard()) << c.text;
        EXPECT_DOUBLE_EQ(r.framesPerSecond(), c.fps) << c.text;
        EXPECT_EQ(r.text(), c.written) << c.text;
        EXPECT_EQ(r.frameDigits(), c.digits) << c.text;
        EXPECT_EQ(r.isValid(), c.valid) << c.text;
    }
    EXPECT_EQ(TimecodeRate::custom(12.5).frameDuration(), (Fraction{2, 25}));
}

TEST(VideoRates, TextsAndTheirTimecodeRates) {
    struct Case {
        const char* text;
        double fps;
        const char* timecodeRate;
    };
    const std::vector<Case> cases = {
        {"23.98p", 24000.0 / 1001, "23.976"}, {"25i", 25, "25"},       {"29.97i", 30000.0 / 1001, "29.97"},
        {"47.95p", 48000.0 / 1001, "47.952"}, {"90p", 90, "90p"},      {"95.9p", 96000.0 / 1001, "95.904"},
        {"119.88p", 120000.0 / 1001, "119.88"}, {"fps:12.500", 12.5, "12.5"}, {"fps:x", 0, "0.0"},
    };
    for (const auto& c : cases) {
        auto r = VideoRate::fromText(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_DOUBLE_EQ(r->framesPerSecond(), c.fps) << c.text;
        EXPECT_EQ(r->timecodeRate().text(), c.timecodeRate) << c.text;
    }
    EXPECT_FALSE(VideoRate::fromText("23.976"));
    EXPECT_FALSE(VideoRate::fromText("25"));
    EXPECT_EQ(VideoRate::custom(12.5).text(), "fps:12.500");
    EXPECT_EQ(VideoRate::fromText("24p")->text(), "24p");
}

TEST(Timecodes, TextAndParsingRoundTrip) {
    struct Case {
        const char* rate;
        std::int64_t frames;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"25", 90000, "01:00:00:00"},
        {"25", 0, "00:00:00:00"},
        {"29.97d", 1078920, "10:00:00;00"},  // a tenth minute keeps frames 0 and 1
        {"29.97d", 1078922, "10:00:00;02"},
        {"29.97d", 1800, "00:01:00;02"},     // the first minute's frames 0 and 1 are skipped
        {"29.97d", 17982, "00:10:00;00"},
        {"59.94d", 3600, "00:01:00;04"},
        {"59.94d", 3599, "00:00:59;59"},
        {"120", 125, "00:00:01:005"},
        {"24", 24 * 86400 + 1, "1 00:00:00:01"},
        {"23.976", 86400, "01:00:00:00"},
    };
    for (const auto& c : cases) {
        auto tc = Timecode::make(c.frames, rate(c.rate));
        ASSERT_TRUE(tc) << c.text;
        EXPECT_EQ(tc->text(), c.text) << c.rate;
        auto parsed = Timecode::parse(c.text, rate(c.rate));
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->frameCount(), c.frames) << c.text;
    }
}

TEST(Timecodes, ParsingRejectsFieldsOutOfRange) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"25", "00:00:00:25"}, {"25", "00:60:00:00"}, {"25", "00:00:60:00"}, {"25", "24:00:00:00"},
        {"25", "01:00:00"},    {"25", "aa:00:00:00"}, {"25", ""},            {"29.97d", "00:01:00;01"},
        {"abc", "00:00:00:00"}, {"25", "01:00:00:00:00"},
    };
    for (const auto& [r, text] : cases)
        EXPECT_FALSE(Timecode::parse(text, rate(r))) << r << " " << text;
    EXPECT_TRUE(Timecode::parse("00:10:00;00", rate("29.97d")));
}

TEST(Timecodes, ElapsedTimesInLowestTerms) {
    EXPECT_EQ(Timecode::parse("01:00:00:00", rate("25"))->elapsed(), (Fraction{3600, 1}));
    EXPECT_EQ(Timecode::parse("01:00:00:00", rate("23.976"))->elapsed(), (Fraction{18018, 5}));
    auto fromTime = Timecode::fromMediaTime(*MediaTime::make(18018, 5), rate("23.976"));
    EXPECT_EQ(fromTime->text(), "01:00:00:00");
    EXPECT_FALSE(Timecode::fromMediaTime(MediaTime::indefinite(), rate("25")));
    EXPECT_FALSE(Timecode::fromMediaTime(*MediaTime::make(-1, 25), rate("25")));
    EXPECT_FALSE(MediaTime::make(1, std::int64_t(1) << 31));
}

TEST(Timecodes, SumsAndConversions) {
    auto start = *Timecode::parse("01:00:00:00", rate("25"));
    auto ten = *Timecode::fromMediaTime(*MediaTime::make(250, 25), rate("25"));
    EXPECT_EQ(start.adding(ten)->text(), "01:00:10:00");
    auto atFifty = *Timecode::parse("00:00:01:00", rate("50"));
    EXPECT_EQ(start.adding(atFifty)->text(), "01:00:01:00");
    EXPECT_EQ(start.converted(rate("50"))->text(), "01:00:00:00");
    // A sum past the range is rejected.
    auto late = *Timecode::parse("99 23:59:59:24", rate("25"));
    EXPECT_FALSE(late.addingFrames(1));
    EXPECT_FALSE(Timecode::make(-1, rate("25")));
}
