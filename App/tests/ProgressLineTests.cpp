/*
 * Pins the exact text of the ingestion progress line and of its durations with tables of inputs
 * and expected strings.
 */
#include <gtest/gtest.h>

#include "App/ProgressLine.h"

using namespace std::chrono_literals;

TEST(ProgressLine, ShowsDoneOfTotalTheRateOfThisRunAndTheTimeLeft) {
    struct Row {
        std::int64_t done, total, doneAtStart;
        std::chrono::duration<double> elapsed;
        const char* expected;
    };
    // The rate is (done - doneAtStart) / elapsed and the time left is (total - done) / rate. In
    // the last row 10 in 1 s leaves 123,446 at 10.0/s, or 12,344.6 s, shown as 3:25:45. Without
    // progress in this run there is no rate, hence the dashes.
    const Row rows[] = {
        {0, 0, 0, 0s, "Masters 0/0  --/s  -- left"},
        {0, 1000, 0, 3s, "Masters 0/1,000  --/s  -- left"},
        {100, 1000, 0, 10s, "Masters 100/1,000  10.0/s  1:30 left"},
        // A resumed run's rate counts only what it did itself.
        {700, 1000, 600, 10s, "Masters 700/1,000  10.0/s  0:30 left"},
        {600, 1000, 600, 10s, "Masters 600/1,000  --/s  -- left"},
        {1000, 1000, 0, 4s, "Masters 1,000/1,000  250.0/s  0:00 left"},
        {10, 123456, 0, 1s, "Masters 10/123,456  10.0/s  3:25:45 left"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(App::progressLine(row.done, row.total, row.doneAtStart, row.elapsed), row.expected) << row.expected;
}

TEST(ProgressLine, DurationsRoundToSecondsAndGainHoursPastTheHour) {
    EXPECT_EQ(App::durationText(0s), "0:00");
    EXPECT_EQ(App::durationText(59.6s), "1:00");
    EXPECT_EQ(App::durationText(3599s), "59:59");
    EXPECT_EQ(App::durationText(3723s), "1:02:03");
    EXPECT_EQ(App::durationText(-5s), "0:00");
}
