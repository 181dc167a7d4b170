/*
 * Checks the gate that makes callers wait for pending external writes. A caller passes a
 * scheduling callback and gets back the uuid of the drain message to await, or nothing when it may
 * go on. The callback runs at most once per gate, and later callers share its uuid until
 * markDrained. The last test holds the first callback open on another thread to check a concurrent
 * caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"

using namespace SourceIngestion;

namespace {

// The drain can be empty because the tests report completion themselves through markDrained.
class RealAnnouncer final : public ExternalWriteAnnouncer {
public:
    void drainPendingWrites() override {}
};

} // namespace

TEST(ExternalWriteDrainGate, WithoutAnnouncerNothingIsEverAwaited) {
    ExternalWriteDrainGate gate(std::make_shared<NoExternalWriteAnnouncer>());
    int calls = 0;
    EXPECT_FALSE(gate.announcesWrites());
    EXPECT_FALSE(gate.drainMessageUuid([&](const std::string&) { ++calls; }));
    EXPECT_FALSE(gate.drainMessageUuid([&](const std::string&) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST(ExternalWriteDrainGate, TheDrainIsScheduledOnceAndAwaitedUntilDrained) {
    ExternalWriteDrainGate gate(std::make_shared<RealAnnouncer>());
    std::vector<std::string> scheduled;
    auto first = gate.drainMessageUuid([&](const std::string& uuid) { scheduled.push_back(uuid); });
    ASSERT_TRUE(first);
    EXPECT_EQ(scheduled, std::vector<std::string>{*first});
    EXPECT_EQ(gate.drainMessageUuid([&](const std::string& uuid) { scheduled.push_back(uuid); }), first);
    EXPECT_EQ(scheduled.size(), 1u);
    gate.markDrained();
    EXPECT_FALSE(gate.drainMessageUuid([&](const std::string& uuid) { scheduled.push_back(uuid); }));
    EXPECT_EQ(scheduled.size(), 1u);
}

TEST(ExternalWriteDrainGate, AFailedSchedulingOpensTheGate) {
    ExternalWriteDrainGate gate(std::make_shared<RealAnnouncer>());
    int calls = 0;
    // The exception does not reach the caller. The gate counts as drained from then on, so nobody
    // waits for a message that was never queued and the second callback is not run.
    EXPECT_FALSE(gate.drainMessageUuid([&](const std::string&) {
        ++calls;
        throw std::runtime_error("queue closed");
    }));
    EXPECT_FALSE(gate.drainMessageUuid([&](const std::string&) { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(gate.isDrained());
}

TEST(ExternalWriteDrainGate, DrainedBeforeAnyCheck) {
    ExternalWriteDrainGate gate(std::make_shared<RealAnnouncer>());
    gate.markDrained();
    EXPECT_FALSE(gate.drainMessageUuid([](const std::string&) { FAIL() << "scheduled after the drain"; }));
}

TEST(ExternalWriteDrainGate, ACallDuringSchedulingWaitsOnTheSameMessage) {
    ExternalWriteDrainGate gate(std::make_shared<RealAnnouncer>());
    std::latch inside(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    auto first = std::async(std::launch::async, [&] {
        return gate.drainMessageUuid([&](const std::string&) {
            ++calls;
            inside.count_down();
            // Keeps the first call inside its callback until the second has returned.
            released.wait();
        });
    });
    inside.wait();
    // Must return while the first callback is still blocked. If the gate held a lock during
    // scheduling, this would hang, since the release comes afterwards.
    auto second = gate.drainMessageUuid([&](const std::string&) { ++calls; });
    release.set_value();
    auto firstUuid = first.get();
    ASSERT_TRUE(firstUuid);
    EXPECT_EQ(second, firstUuid);
    EXPECT_EQ(calls.load(), 1);
}
