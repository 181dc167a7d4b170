/*
 * Exercises the cache's limits, expiry, purging and threading through its public calls. Eviction
 * by count or cost happens inside the call that exceeds a limit, while expired entries stay until
 * a purge. Tests that depend on time pass in an environment built by Hooks, which replaces the
 * clock, the repeating timer and the notification centre with callbacks the test fires by hand, so
 * no test has to wait.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/NotificationCenter/NotificationCenter.h"
#include "Shared/Utils/LRUCache.h"

using namespace Shared;
using namespace std::chrono_literals;

namespace {

// The date sits behind a shared pointer, so a clock function that copied the pointer sees later
// advances.
struct ManualClock {
    std::shared_ptr<Platform::Date> now = std::make_shared<Platform::Date>(Platform::now());
    void advance(std::chrono::seconds s) { *now += s; }
};

// Holds the callbacks that the cache registers. They capture this, and the cache's cancel
// functions write to it, so a Hooks must be declared before its cache and outlive it.
struct Hooks {
    ManualClock clock;
    std::function<void()> tick;
    std::function<void()> warning;
    double interval = 0;
    LRUCacheEnvironment env() {
        LRUCacheEnvironment e;
        auto now = clock.now;
        e.now = [now] { return *now; };
        e.startRepeatingTimer = [this](double seconds, std::function<void()> f) {
            interval = seconds;
            tick = std::move(f);
            // The returned function is the cancel action. Clearing tick makes it visible to a test
            // that the cache stopped its timer.
            return [this] { tick = nullptr; };
        };
        e.observeNotification = [this](const std::string& name, std::function<void()> f) {
            EXPECT_EQ(name, "LRUCacheMemoryWarningNotification");
            warning = std::move(f);
            return [this] { warning = nullptr; };
        };
        return e;
    }
};

using Cache = LRUCache<std::string, int>;

} // namespace

TEST(LRUCache, CountLimitEvictsLeastRecentlyUsed) {
    // The arguments of make, as used here, are total cost limit, acceptable cost, count limit,
    // default expiry, timer interval and environment.
    auto cache = Cache::make(Cache::kNoLimit, 0, 2);
    cache->setValue(1, "A");
    cache->setValue(2, "B");
    cache->setValue(3, "C");
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"B", "C"}));
    // Reading B makes it the most recent, so the order becomes C, B and adding D evicts C instead
    // of B.
    EXPECT_EQ(cache->value("B"), 2);
    cache->setValue(4, "D");
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"B", "D"}));
    // containsValue does not protect an entry.
    EXPECT_TRUE(cache->containsValue("B"));
    cache->setValue(5, "E");
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"D", "E"}));
}

TEST(LRUCache, OrderAndRemoval) {
    auto cache = Cache::make();
    cache->setValue(1, "A", 5);
    cache->setValue(2, "B", 6);
    cache->setValue(3, "C", 7);
    cache->value("A");
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(cache->allValues(), (std::vector<int>{2, 3, 1}));
    // Results follow the order of the requested keys, not the cache order B, C, A, and an unknown
    // key is skipped. The cost drops from 18 to 18 - 5 - 7 = 6.
    EXPECT_EQ(cache->removeValues({"A", "missing", "C"}), (std::vector<int>{1, 3}));
    EXPECT_EQ(cache->totalCost(), 6);
    // Storing no value removes the entry and gives back its cost.
    cache->setValue(std::nullopt, "B");
    EXPECT_TRUE(cache->isEmpty());
    EXPECT_EQ(cache->totalCost(), 0);
    EXPECT_FALSE(cache->removeValue("B"));
}

TEST(LRUCache, CostLimit) {
    auto cache = Cache::make(10);
    cache->setValue(1, "A", 4);
    cache->setValue(2, "B", 4);
    // The old cost of B is taken off first: 4 + 7 = 11 is above 10, so A goes and 7 remains.
    cache->setValue(2, "B", 7); // replacing with a higher cost evicts A, never B
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(cache->totalCost(), 7);
    cache->setValue(3, "C", 11); // alone above the limit: evicted itself
    EXPECT_TRUE(cache->isEmpty());
    EXPECT_EQ(cache->totalCost(), 0);
}

TEST(LRUCache, LoweringLimitsTrimsAtOnceRaisingAcceptableCostDoesNot) {
    auto cache = Cache::make();
    for (int i = 0; i < 5; ++i)
        cache->setValue(i, std::to_string(i), 10);
    // The five entries cost 50 in total. The acceptable cost matters to a purge and evicts nothing
    // by itself.
    cache->setAcceptableCost(1000);
    EXPECT_EQ(cache->count(), 5u);
    cache->setCountLimit(2);
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"3", "4"}));
    // Entries 3 and 4 cost 20 together, so the older one goes.
    cache->setTotalCostLimit(10);
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"4"}));
}

TEST(LRUCache, ExpiryIsKeptOnReplaceAndOnlyPurgesRemove) {
    Hooks hooks;
    auto cache = Cache::make(Cache::kNoLimit, 0, Cache::kNoLimit, Expiry::never(), 0, hooks.env());
    cache->setValue(1, "short", 0, Expiry::seconds(10));
    cache->setValue(2, "short", 0, Expiry::seconds(1000)); // keeps the first expiry
    cache->setValue(3, "forever");
    hooks.clock.advance(20s);
    EXPECT_EQ(cache->value("short"), 2); // reads ignore expiry
    cache->removeExpiredObjects();
    EXPECT_FALSE(cache->containsValue("short"));
    EXPECT_TRUE(cache->containsValue("forever"));
}

TEST(LRUCache, AcceptableCostGuardsThePurge) {
    Hooks hooks;
    auto cache = Cache::make(Cache::kNoLimit, 100, Cache::kNoLimit, Expiry::seconds(1), 0, hooks.env());
    // The cost 99 is below the acceptable 100, so the first purge leaves A in place although it
    // expired four seconds ago.
    cache->setValue(1, "A", 99);
    hooks.clock.advance(5s);
    cache->removeExpiredObjects();
    EXPECT_EQ(cache->count(), 1u);
    // The total reaches 100, which is enough for the purge to act. B is fresh on the advanced
    // clock and stays, while A goes.
    cache->setValue(1, "B", 1); // total 100
    cache->removeExpiredObjects();
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"B"}));
}

TEST(LRUCache, TimerAndMemoryWarningEmptyACacheWithoutDefaultExpiry) {
    Hooks hooks;
    auto cache = Cache::make(Cache::kNoLimit, 0, Cache::kNoLimit, std::nullopt, 5, hooks.env());
    EXPECT_EQ(hooks.interval, 5.0);
    cache->setValue(1, "A");
    ASSERT_TRUE(hooks.tick);
    hooks.tick();
    EXPECT_TRUE(cache->isEmpty());
    cache->setValue(1, "A");
    hooks.warning();
    EXPECT_TRUE(cache->isEmpty());
    // This is the last reference, so the cache is destroyed here and must cancel both
    // registrations.
    cache.reset();
    EXPECT_FALSE(hooks.tick); // stopped with the cache
    EXPECT_FALSE(hooks.warning);
}

TEST(LRUCache, NoTimerForIntervalBelowOne) {
    Hooks hooks;
    auto cache = Cache::make(Cache::kNoLimit, 0, Cache::kNoLimit, std::nullopt, 0, hooks.env());
    EXPECT_FALSE(hooks.tick);
}

TEST(LRUCache, ConcurrentUseKeepsInvariants) {
    auto cache = Cache::make(500, 0, 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto key = std::to_string((i * 7 + t) % 97);
                cache->setValue(i, key, i % 13);
                cache->value(std::to_string(i % 97));
                if (i % 100 == 0)
                    cache->setCountLimit(40 + (i / 100) % 20);
                if (i % 333 == 0)
                    cache->removeValue(key);
            }
        });
    for (auto& th : threads)
        th.join();
    // Which thread set the limit last is not predictable, so the count is compared with the
    // current limit. The checks run after the joins, when nothing changes the cache.
    EXPECT_LE(cache->count(), static_cast<std::size_t>(cache->countLimit()));
    EXPECT_LE(cache->totalCost(), 500);
    EXPECT_EQ(cache->allKeys().size(), cache->count());
}

TEST(LRUCache, StandardEnvironmentObservesTheDefaultCentre) {
    // No environment is passed, so the real one is used. The interval of an hour keeps the timer
    // from emptying the cache, which leaves the notification as the cause.
    auto cache = Cache::make(Cache::kNoLimit, 0, Cache::kNoLimit, std::nullopt, 3600);
    cache->setValue(1, "A");
    Platform::NotificationCenter::defaultCenter().post("LRUCacheMemoryWarningNotification");
    EXPECT_TRUE(cache->isEmpty());
}
