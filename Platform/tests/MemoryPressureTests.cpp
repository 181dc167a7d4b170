#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Platform/MemoryPressure/MemoryPressure.h"
#include "tests/support/TempDir.h"

using namespace Platform;

TEST(MemoryPressureTest, ParsesPressureStallText) {
    struct Case {
        std::string text;
        std::optional<MemoryPressureLevel> level;
    };
    const std::vector<Case> cases = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressureLevel::normal},
        {"some avg10=12.50 avg60=3.00 avg300=1.00 total=10\nfull avg10=1.00 avg60=0 avg300=0 total=1\n",
         MemoryPressureLevel::warning},
        {"some avg10=40.00 avg60=3.00 avg300=1.00 total=10\nfull avg10=7.25 avg60=0 avg300=0 total=1\n",
         MemoryPressureLevel::critical},
        {"some avg10=11 avg60=0 avg300=0 total=0\n", MemoryPressureLevel::warning}, // kernels without "full"
        {"", std::nullopt},
        {"some avg10=x\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto sample = parseMemoryPressure(c.text);
        EXPECT_EQ(sample.has_value(), c.level.has_value()) << c.text;
        if (sample && c.level) {
            EXPECT_EQ(memoryPressureLevel(*sample), *c.level) << c.text;
        }
    }
}

TEST(MemoryPressureTest, SourceReportsChangesOnly) {
    QuilloTest::TempDir dir("psi");
    const auto file = dir / "memory";
    auto write = [&](const std::string& text) { std::ofstream(file) << text; };
    write("some avg10=0 avg60=0 avg300=0 total=0\nfull avg10=0 avg60=0 avg300=0 total=0\n");
    std::mutex mutex;
    std::vector<MemoryPressureLevel> seen;
    {
        MemoryPressureSource source(
            [&](MemoryPressureLevel level) {
                std::lock_guard lock(mutex);
                seen.push_back(level);
            },
            file, std::chrono::hours(1));
        source.poll();
        write("some avg10=50 avg60=0 avg300=0 total=0\nfull avg10=20 avg60=0 avg300=0 total=0\n");
        source.poll();
        source.poll();
        write("some avg10=15 avg60=0 avg300=0 total=0\nfull avg10=0 avg60=0 avg300=0 total=0\n");
        source.poll();
    }
    EXPECT_EQ(seen, (std::vector<MemoryPressureLevel>{MemoryPressureLevel::critical, MemoryPressureLevel::warning}));
}
