#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "CoreMediaIO/Video/Proxy/ProxyGenerationLimiter.h"
#include "tests/support/Eventually.h"

using namespace CoreMediaIO;

namespace {

TEST(ProxyGenerationLimiterTest, DefaultPermitsByProcessorCount) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2},
                                                                      {5, 2}, {6, 3}, {7, 3}, {8, 4}, {10, 4}};
    for (auto [n, permits] : cases)
        EXPECT_EQ(ProxyGenerationLimiter::defaultPermits(n), permits) << n;
}

TEST(ProxyGenerationLimiterTest, NeverRunsMoreThanItsPermits) {
    ProxyGenerationLimiter limiter(4);
    std::atomic<int> running{0}, peak{0};
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::vector<std::future<int>> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            return limiter.withPermit([&] {
                int now = ++running;
                int before = peak.load();
                while (now > before && !peak.compare_exchange_weak(before, now)) {
                }
                opened.wait();
                --running;
                return i;
            });
        }));
    ASSERT_TRUE(QuilloTest::eventually([&] { return limiter.activeCount() == 4 && limiter.waitingCount() == 1; }));
    gate.set_value();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(runs[i].get(), i);
    EXPECT_LE(peak.load(), 4);
    EXPECT_EQ(limiter.activeCount(), 0);
}

TEST(ProxyGenerationLimiterTest, CancelledWaiterLeavesTheQueue) {
    ProxyGenerationLimiter limiter(1);
    limiter.acquire();
    Platform::CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(limiter.acquire(cancelled), Platform::CancellationError);
    EXPECT_EQ(limiter.waitingCount(), 0);

    Platform::CancellationToken token;
    auto first = std::async(std::launch::async, [&] { limiter.acquire(token); });
    ASSERT_TRUE(QuilloTest::eventually([&] { return limiter.waitingCount() == 1; }));
    auto second = std::async(std::launch::async, [&] { limiter.acquire(); });
    ASSERT_TRUE(QuilloTest::eventually([&] { return limiter.waitingCount() == 2; }));
    token.cancel();
    EXPECT_THROW(first.get(), Platform::CancellationError);
    limiter.release();
    second.get(); // the next waiter still gets the permit
    EXPECT_EQ(limiter.activeCount(), 1);
    limiter.release();
    limiter.release(); // nothing held: no effect
    EXPECT_EQ(limiter.activeCount(), 0);
}

TEST(ProxyGenerationLimiterTest, CriticalPressureLetsOneRun) {
    ProxyGenerationLimiter limiter(3);
    for (int i = 0; i < 3; ++i)
        limiter.acquire();
    std::atomic<int> served{0};
    auto w1 = std::async(std::launch::async, [&] { limiter.acquire(); ++served; });
    ASSERT_TRUE(QuilloTest::eventually([&] { return limiter.waitingCount() == 1; }));
    auto w2 = std::async(std::launch::async, [&] { limiter.acquire(); ++served; });
    ASSERT_TRUE(QuilloTest::eventually([&] { return limiter.waitingCount() == 2; }));
    limiter.applyMemoryPressure(true);
    EXPECT_EQ(limiter.currentLimit(), 1);
    limiter.release();
    limiter.release();
    EXPECT_EQ(limiter.activeCount(), 1);
    EXPECT_EQ(served.load(), 0);
    limiter.release(); // hands over to the first waiter
    ASSERT_TRUE(QuilloTest::eventually([&] { return served.load() == 1; }));
    EXPECT_EQ(limiter.activeCount(), 1);
    EXPECT_EQ(limiter.waitingCount(), 1);
    limiter.applyMemoryPressure(false); // back to 3: the second waiter runs at once
    ASSERT_TRUE(QuilloTest::eventually([&] { return served.load() == 2; }));
    EXPECT_EQ(limiter.activeCount(), 2);
    w1.get();
    w2.get();
    limiter.startMemoryPressureMonitoring();
    limiter.startMemoryPressureMonitoring();
}

} // namespace
