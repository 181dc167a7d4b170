#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Foundation/Cancellation.h"
#include "SourceIngestion/CatalogProcessing/Sagas/WaitingSemaphoresPerSource.h"
#include "Platform/Foundation/UUID.h"

using namespace SourceIngestion;

TEST(WaitingSemaphoresPerSource, LetsOneCommandOfASourceInAtATime) {
    auto& semaphores = WaitingSemaphoresPerSource::shared();
    const auto source = Platform::UUID().uuidString();
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                semaphores.waitFor(source);
                auto now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --inside;
                semaphores.signal(source);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(most.load(), 1);
}

TEST(WaitingSemaphoresPerSource, SourcesDoNotWaitForEachOtherAndUnknownSignalsDoNothing) {
    auto& semaphores = WaitingSemaphoresPerSource::shared();
    const auto a = Platform::UUID().uuidString();
    const auto b = Platform::UUID().uuidString();
    semaphores.signal(b); // never waited: no place is added
    semaphores.waitFor(a);
    semaphores.waitFor(b);

    Platform::CancellationToken token;
    std::thread canceller([&] { token.cancel(); });
    EXPECT_ANY_THROW(semaphores.waitFor(b, token)) << "b is held, so the cancelled wait fails";
    canceller.join();
    semaphores.signal(a);
    semaphores.signal(b);
    semaphores.waitFor(b);
    semaphores.signal(b);
}
