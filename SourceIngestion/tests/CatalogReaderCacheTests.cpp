#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "FakeCatalogHelper.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

std::shared_ptr<CatalogReader> newReader(const std::string& path = "/photos/cat.lrcat") {
    return CatalogReader::make(std::make_shared<FakeCatalogHelper>(path));
}

} // namespace

TEST(CatalogReaderCache, KeysIgnoreTrailingSlashes) {
    auto cache = std::make_shared<InMemoryCatalogReaderCache>();
    auto reader = newReader();
    cache->setCatalogReader("file:///photos/", reader);
    EXPECT_EQ(cache->catalogReader("file:///photos"), reader);
    EXPECT_EQ(cache->catalogReader("file:///photos///"), reader);
    cache->releaseCatalogReader("file:///photos");
    EXPECT_EQ(cache->catalogReader("file:///photos/"), nullptr);
    cache->releaseCatalogReader("file:///photos"); // nothing held: no error
}

TEST(CatalogReaderCache, ConcurrentRequestsForOneCatalogShareOneReader) {
    auto cache = std::make_shared<InMemoryCatalogReaderCache>();
    std::atomic<int> made{0};
    auto maker = [&] {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // widen the race
        return newReader();
    };
    constexpr int threads = 48;
    std::vector<std::shared_ptr<CatalogReader>> got(threads);
    std::vector<std::thread> pool;
    std::atomic<bool> go{false};
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            // Half the callers spell the location with a trailing slash.
            got[i] = cache->catalogReader(i % 2 ? "file:///a/" : "file:///a", maker);
        });
    go = true;
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (auto& reader : got)
        EXPECT_EQ(reader, got.front());
    EXPECT_EQ(cache->count(), 1u);
}

TEST(CatalogReaderCache, OneCatalogsBuildDoesNotHoldAnother) {
    auto cache = std::make_shared<InMemoryCatalogReaderCache>();
    std::promise<void> secondStarted;
    auto started = secondStarted.get_future();
    bool sawSecond = false;
    std::thread first([&] {
        cache->catalogReader("file:///one", [&] {
            // Waits for the other catalog's build to begin while this one is under way.
            sawSecond = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            return newReader();
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cache->catalogReader("file:///two", [&] {
        secondStarted.set_value();
        return newReader();
    });
    first.join();
    EXPECT_TRUE(sawSecond);
    EXPECT_EQ(cache->count(), 2u);
}

TEST(CatalogReaderCache, AFailedBuildReachesItsWaitersAndHoldsNothing) {
    auto cache = std::make_shared<InMemoryCatalogReaderCache>();
    std::atomic<int> made{0};
    auto failing = [&]() -> std::shared_ptr<CatalogReader> {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw std::runtime_error("no helper");
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < 6; ++i)
        pool.emplace_back([&] {
            try {
                cache->catalogReader("file:///x", failing);
            } catch (const std::runtime_error&) {
                ++failures;
            }
        });
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(failures.load(), 6);
    EXPECT_LE(made.load(), 6);
    EXPECT_EQ(cache->catalogReader("file:///x"), nullptr);
    // The next request builds afresh.
    auto reader = cache->catalogReader("file:///x", [] { return newReader(); });
    EXPECT_NE(reader, nullptr);
}

TEST(CatalogReaderCache, AReaderInUseIsNotReleasedAsUnused) {
    auto cache = std::make_shared<InMemoryCatalogReaderCache>();
    auto reader = newReader();
    cache->setCatalogReader("file:///a", reader);
    {
        auto use = cache->beginUse("file:///a/");
        auto second = cache->beginUse("file:///a");
        EXPECT_TRUE(cache->isInUse("file:///a"));
        EXPECT_FALSE(cache->releaseCatalogReaderIfUnused("file:///a"));
        EXPECT_EQ(cache->catalogReader("file:///a"), reader);
        auto moved = std::move(use);
        { auto gone = std::move(second); }
        EXPECT_TRUE(cache->isInUse("file:///a")); // `moved` still uses it
        EXPECT_FALSE(cache->releaseCatalogReaderIfUnused("file:///a"));
    }
    EXPECT_FALSE(cache->isInUse("file:///a"));
    EXPECT_TRUE(cache->releaseCatalogReaderIfUnused("file:///a"));
    EXPECT_EQ(cache->catalogReader("file:///a"), nullptr);
}
