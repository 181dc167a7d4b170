#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Dispatch/RunLoop.h"
#include "Platform/Network/NetworkMonitor.h"

using namespace Platform;
using namespace std::chrono_literals;

namespace {
struct FakeSource : NetworkPathSource {
    std::function<void(const NetworkPath&)> update;
    void start(std::function<void(const NetworkPath&)> u) override { update = std::move(u); }
    void stop() override {}
};
} // namespace

TEST(NetworkMonitor, PathUpdatesSetStateAndPostOnMain) {
    Platform::NotificationCenter center;
    auto source = std::make_unique<FakeSource>();
    auto* fake = source.get();
    NetworkMonitor monitor(std::move(source), &center);
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_FALSE(monitor.connectionType());

    std::atomic<int> posts{0};
    auto mainThread = std::this_thread::get_id();
    auto token = center.addObserver("networkStatusChanged", nullptr, [&](const Platform::Notification&) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ++posts;
    });
    monitor.startMonitoring();
    ASSERT_TRUE(fake->update);

    fake->update(NetworkPath{false, {}});
    monitor.queue().sync([] {});
    EXPECT_FALSE(monitor.isConnected());
    Platform::runMainQueue([&] { return posts == 1; }, 5s);

    fake->update(NetworkPath{true, {NetworkInterfaceType::wifi, NetworkInterfaceType::other}});
    monitor.queue().sync([] {});
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_EQ(monitor.connectionType(), NetworkInterfaceType::wifi);

    fake->update(NetworkPath{true, {}}); // satisfied without interfaces
    fake->update(NetworkPath{true, {}}); // the same state again still posts
    monitor.queue().sync([] {});
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_FALSE(monitor.connectionType());
    Platform::runMainQueue([&] { return posts == 4; }, 5s);
    EXPECT_EQ(posts.load(), 4);
}

TEST(NetworkMonitor, NetlinkSourceReportsTheCurrentPathAndStops) {
    NetlinkPathSource source;
    std::atomic<int> updates{0};
    source.start([&](const NetworkPath& path) {
        EXPECT_EQ(path.satisfied, !path.availableInterfaces.empty());
        ++updates;
    });
    for (int i = 0; i < 500 && updates == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(updates.load(), 1);
    source.stop();
    source.stop();
}
