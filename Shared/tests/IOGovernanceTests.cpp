#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "Shared/Utils/IOArbiter.h"
#include "Shared/Utils/PerformanceMode.h"
#include "Shared/Utils/StorageClassification.h"

using namespace Shared;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PerformanceMode, WorkerCountsPerMode) {
    struct Case {
        int n;
        PerformanceMode mode;
        int expected;
    };
    const Case cases[] = {
        {8, PerformanceMode::Turbo, 16},   {8, PerformanceMode::Fast, 8},
        {8, PerformanceMode::Standard, 4}, {8, PerformanceMode::Slow, 2},
        {2, PerformanceMode::Standard, 2}, {2, PerformanceMode::Slow, 1},
        {1, PerformanceMode::Standard, 2}, {1, PerformanceMode::Fast, 1},
        {6, PerformanceMode::Slow, 1},     {3, PerformanceMode::Slow, 1},
        {4, PerformanceMode::Standard, 2},
    };
    for (const auto& c : cases) {
        PerformanceModeManager m(c.mode, c.n, [](std::function<void()> f) { f(); });
        EXPECT_EQ(m.concurrentWorkerCount(), c.expected) << c.n << " " << toString(c.mode);
    }
}

TEST(PerformanceMode, RawValuesAndShares) {
    EXPECT_FALSE(performanceModeFromRaw(4));
    EXPECT_FALSE(performanceModeFromRaw(-1));
    EXPECT_EQ(performanceModeFromRaw(0), PerformanceMode::Turbo);
    EXPECT_EQ(networkVolumeSlots(PerformanceMode::Turbo), 4);
    EXPECT_EQ(networkVolumeSlots(PerformanceMode::Slow), 1);
    EXPECT_EQ(primaryShare(PerformanceMode::Fast, 2), 1);
    EXPECT_EQ(primaryShare(PerformanceMode::Fast, 9), 6);
    EXPECT_EQ(primaryShare(PerformanceMode::Turbo, 7), 7);
    for (auto mode : kAllPerformanceModes) {
        EXPECT_EQ(secondaryShare(mode, 0), 1);
        EXPECT_EQ(secondaryShare(mode, -3), 1);
    }
    EXPECT_EQ(secondaryShare(PerformanceMode::Standard, 8), 2);
}

TEST(PerformanceMode, SettingTheSameModeNotifiesAgainAndSlowListenersDoNotBlock) {
    PerformanceModeManager manager(PerformanceMode::Standard, 4);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> calls{0};
    manager.registerListener([gate](PerformanceMode) { gate.wait(); });
    manager.registerListener([&](PerformanceMode mode) {
        if (mode == PerformanceMode::Standard)
            ++calls;
    });
    manager.setPerformanceMode(PerformanceMode::Standard);
    manager.setPerformanceMode(PerformanceMode::Standard);
    EXPECT_EQ(manager.performanceMode(), PerformanceMode::Standard);
    for (int i = 0; i < 2000 && calls < 2; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(calls.load(), 2);
    release.set_value();
}

namespace {

struct FakeSystem {
    fs::path base;
    fs::path root;
    explicit FakeSystem() {
        base = fs::temp_directory_path() / ("storage-" + Platform::UUID().uuidString());
        root = base / "root";
        fs::create_directories(root / "proc/self");
        fs::create_directories(root / "sys/class/block");
        fs::create_directories(root / "dev");
    }
    ~FakeSystem() { fs::remove_all(base); }

    // A mount point (a real folder) with its entry and an optional disk.
    fs::path mount(const std::string& name, const std::string& fsType, const std::string& source) {
        fs::path mp = base / name;
        fs::create_directories(mp);
        std::ofstream(root / "proc/self/mountinfo", std::ios::app)
            << "36 1 8:1 / " << mp.string() << " rw,relatime shared:1 - " << fsType << " " << source
            << " rw\n";
        std::ofstream(mp / "file.jpg") << "x";
        return mp;
    }
    void disk(const std::string& disk, const std::string& part, const char* rotational,
              const char* removable) {
        fs::path dev = root / "sys/devices/pci0000:00/block" / disk;
        fs::create_directories(dev / part);
        if (rotational) {
            fs::create_directories(dev / "queue");
            std::ofstream(dev / "queue/rotational") << rotational << "\n";
        }
        if (removable)
            std::ofstream(dev / "removable") << removable << "\n";
        fs::create_directory_symlink(dev / part, root / "sys/class/block" / part);
    }
    StorageDetector::Environment env(std::optional<std::int64_t> magic = 0xEF53) const {
        StorageDetector::Environment e;
        e.root = root;
        e.fileSystemType = [magic](const std::string&) { return magic; };
        return e;
    }
};

} // namespace

TEST(StorageClassification, ClassesFromMountInfoAndSysfs) {
    FakeSystem sys;
    std::ofstream(sys.root / "proc/self/mountinfo") << "1 0 8:0 / / rw - ext4 /dev/root rw\n";
    auto hdd = sys.mount("hdd", "ext4", "/dev/sdb1");
    sys.disk("sdb", "sdb1", "1", "0");
    auto ssd = sys.mount("ssd", "ext4", "/dev/nvme0n1p1");
    sys.disk("nvme0n1", "nvme0n1p1", "0", "0");
    auto nas = sys.mount("nas", "nfs4", "server:/share");
    auto plain = sys.mount("plain", "exfat", "/dev/sdc1");
    sys.disk("sdc", "sdc1", nullptr, "0");
    auto stick = sys.mount("stick", "vfat", "/dev/sdd1");
    sys.disk("sdd", "sdd1", nullptr, "1");
    auto ram = sys.mount("ram", "tmpfs", "tmpfs");

    StorageDetector detector(sys.env());
    EXPECT_EQ(detector.storageInfo(hdd / "file.jpg"), (StorageInfo{hdd.string(), StorageClass::hdd}));
    EXPECT_EQ(detector.storageInfo(ssd / "file.jpg").storageClass, StorageClass::ssd);
    EXPECT_EQ(detector.storageInfo(nas / "file.jpg").storageClass, StorageClass::nas);
    EXPECT_EQ(detector.storageInfo(plain / "file.jpg").storageClass, StorageClass::hdd);
    EXPECT_EQ(detector.storageInfo(stick / "file.jpg").storageClass, StorageClass::unknown);
    EXPECT_EQ(detector.storageInfo(ram / "file.jpg").storageClass, StorageClass::ssd);

    EXPECT_EQ(StorageDetector::mediumClass(hdd / "file.jpg", sys.env()), StorageClass::hdd);
    EXPECT_FALSE(StorageDetector::mediumClass(plain / "file.jpg", sys.env()));
}

TEST(StorageClassification, NetworkMagicWinsAndCacheIsPerMountPoint) {
    FakeSystem sys;
    auto share = sys.mount("share", "fuse", "/dev/sde1");
    sys.disk("sde", "sde1", "0", "0");
    StorageDetector nasDetector(sys.env(0x6969));
    EXPECT_EQ(nasDetector.storageInfo(share / "file.jpg").storageClass, StorageClass::nas);

    StorageDetector detector(sys.env());
    EXPECT_EQ(detector.storageInfo(share / "file.jpg").storageClass, StorageClass::ssd);
    // Change the disk: the cached class stays until invalidated.
    std::ofstream(sys.root / "sys/devices/pci0000:00/block/sde/queue/rotational") << "1\n";
    std::ofstream(share / "other.jpg") << "y";
    EXPECT_EQ(detector.storageInfo(share / "other.jpg").storageClass, StorageClass::ssd);
    detector.invalidate(share.string());
    EXPECT_EQ(detector.storageInfo(share / "other.jpg").storageClass, StorageClass::hdd);
}

TEST(StorageClassification, NoMountPointMeansUnknownAndNothingCached) {
    FakeSystem sys;
    StorageDetector detector(sys.env());
    EXPECT_EQ(detector.storageInfo("relative/file.jpg"), (StorageInfo{std::nullopt, StorageClass::unknown}));
    EXPECT_EQ(detector.storageInfo(sys.base / "missing.jpg"),
              (StorageInfo{std::nullopt, StorageClass::unknown}));
    EXPECT_EQ(detector.cachedCount(), 0u);
}

TEST(StorageClassification, SeekProbeDecision) {
    EXPECT_FALSE(StorageDetector::seekProbeDecision(std::vector<double>(31, 0.1)));
    EXPECT_EQ(StorageDetector::seekProbeDecision(std::vector<double>(32, 0.1)), true);
    std::vector<double> samples(64, 1.0);
    for (int i = 32; i < 64; ++i)
        samples[i] = 2.0; // index 32 of the sorted list is 2.0
    EXPECT_EQ(StorageDetector::seekProbeDecision(samples), false);
    samples[32] = 1.5;
    EXPECT_EQ(StorageDetector::seekProbeDecision(samples), true); // now 1.5 sits at index 32
}

TEST(StorageClassification, ProbeLeavesNoFileBehind) {
    FakeSystem sys;
    auto result = StorageDetector::probeIsSolidState(sys.base);
    EXPECT_TRUE(result.has_value());
    for (auto& entry : fs::directory_iterator(sys.base))
        EXPECT_EQ(entry.path().filename().string().find(".tavik_seekprobe_"), std::string::npos);
    EXPECT_FALSE(StorageDetector::probeIsSolidState(sys.base / "no/such/folder/"));
}

namespace {

struct ArbiterFixture {
    FakeSystem sys;
    fs::path disk1, disk2, nas;
    std::shared_ptr<PerformanceModeManager> modes = std::make_shared<PerformanceModeManager>(
        PerformanceMode::Standard, 8, [](std::function<void()> f) { f(); });
    std::shared_ptr<IOArbiter> arbiter;
    ArbiterFixture() {
        disk1 = sys.mount("d1", "ext4", "/dev/sdb1");
        sys.disk("sdb", "sdb1", "1", "0");
        disk2 = sys.mount("d2", "ext4", "/dev/sdc1");
        sys.disk("sdc", "sdc1", "1", "0");
        nas = sys.mount("n", "cifs", "//host/share");
        arbiter = std::make_shared<IOArbiter>(std::make_shared<StorageDetector>(sys.env()), modes);
    }
    // Runs n operations at once on file and reports the highest concurrency.
    // Each holds its slot until `expected` have run together (or all have
    // entered), so the peak reaches the limit however the threads are scheduled.
    int peak(const fs::path& file, int n, int expected) {
        std::mutex mutex;
        std::condition_variable cv;
        int running = 0, highest = 0, entered = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&] {
                arbiter->withSlot(file, [&] {
                    std::unique_lock lock(mutex);
                    ++entered;
                    highest = std::max(highest, ++running);
                    cv.notify_all();
                    cv.wait_for(lock, 10s, [&] { return highest >= expected || entered == n; });
                    // A little longer, so that one let in over the limit shows.
                    cv.wait_for(lock, 20ms, [&] { return highest > expected; });
                    --running;
                    return 0;
                });
            });
        for (auto& t : threads)
            t.join();
        return highest;
    }
};

} // namespace

TEST(IOArbiter, SlotLimitsPerClassAndMode) {
    EXPECT_EQ(IOArbiter::slotLimit(StorageClass::hdd, PerformanceMode::Turbo), 2);
    EXPECT_EQ(IOArbiter::slotLimit(StorageClass::hdd, PerformanceMode::Standard), 1);
    EXPECT_EQ(IOArbiter::slotLimit(StorageClass::nas, PerformanceMode::Fast), 3);
    EXPECT_FALSE(IOArbiter::slotLimit(StorageClass::ssd, PerformanceMode::Slow));
    EXPECT_FALSE(IOArbiter::slotLimit(StorageClass::unknown, PerformanceMode::Turbo));
}

TEST(IOArbiter, ThrottlesSpinningDisksAndSharesByMode) {
    ArbiterFixture f;
    EXPECT_EQ(f.peak(f.disk1 / "file.jpg", 3, 1), 1);
    f.modes->setPerformanceMode(PerformanceMode::Turbo);
    EXPECT_EQ(f.peak(f.disk1 / "file.jpg", 4, 2), 2);
    f.modes->setPerformanceMode(PerformanceMode::Fast);
    EXPECT_EQ(f.peak(f.nas / "file.jpg", 5, 3), 3);
    EXPECT_EQ(f.arbiter->count(f.disk1.string()), 0);
}

TEST(IOArbiter, MountPointsAreIndependentAndErrorsReleaseTheSlot) {
    ArbiterFixture f;
    f.arbiter->acquireSlot(f.disk1.string(), StorageClass::hdd);
    // disk2 is not blocked by disk1's slot.
    EXPECT_EQ(f.arbiter->withSlot(f.disk2 / "file.jpg", [] { return 7; }), 7);
    f.arbiter->releaseSlot(f.disk1.string(), StorageClass::hdd);
    EXPECT_THROW(f.arbiter->withSlot(f.disk1 / "file.jpg", []() -> int { throw std::runtime_error("read"); }),
                 std::runtime_error);
    EXPECT_EQ(f.arbiter->count(f.disk1.string()), 0);
    // A release without acquisition changes nothing.
    f.arbiter->releaseSlot(f.disk1.string(), StorageClass::hdd);
    EXPECT_EQ(f.arbiter->count(f.disk1.string()), 0);
}

TEST(IOArbiter, CancelledWaitersGetASlot) {
    ArbiterFixture f;
    const auto m = f.disk1.string();
    f.arbiter->acquireSlot(m, StorageClass::hdd);
    Platform::CancellationToken already;
    already.cancel();
    f.arbiter->acquireSlot(m, StorageClass::hdd, already); // above the limit, at once
    EXPECT_EQ(f.arbiter->count(m), 2);

    Platform::CancellationToken token;
    auto waiting =
        std::async(std::launch::async, [&] { f.arbiter->acquireSlot(m, StorageClass::hdd, token); });
    while (f.arbiter->waiterCount(m) == 0)
        std::this_thread::sleep_for(1ms);
    token.cancel();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.arbiter->count(m), 3);
    EXPECT_EQ(f.arbiter->waiterCount(m), 0u);
}

TEST(IOArbiter, ModeChangesApplyAtReleases) {
    ArbiterFixture f;
    const auto m = f.disk1.string();
    f.modes->setPerformanceMode(PerformanceMode::Turbo);
    f.arbiter->acquireSlot(m, StorageClass::hdd);
    f.arbiter->acquireSlot(m, StorageClass::hdd);
    f.modes->setPerformanceMode(PerformanceMode::Slow);
    auto waiter = std::async(std::launch::async, [&] { f.arbiter->acquireSlot(m, StorageClass::hdd); });
    while (f.arbiter->waiterCount(m) == 0)
        std::this_thread::sleep_for(1ms);
    f.arbiter->releaseSlot(m, StorageClass::hdd);
    EXPECT_EQ(f.arbiter->count(m), 1);
    EXPECT_EQ(f.arbiter->waiterCount(m), 1u);
    f.arbiter->releaseSlot(m, StorageClass::hdd);
    ASSERT_EQ(waiter.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.arbiter->count(m), 1);

    // One slot under Slow with two waiters, then Turbo: a release wakes both.
    auto w1 = std::async(std::launch::async, [&] { f.arbiter->acquireSlot(m, StorageClass::hdd); });
    auto w2 = std::async(std::launch::async, [&] { f.arbiter->acquireSlot(m, StorageClass::hdd); });
    while (f.arbiter->waiterCount(m) < 2)
        std::this_thread::sleep_for(1ms);
    f.modes->setPerformanceMode(PerformanceMode::Turbo);
    EXPECT_EQ(f.arbiter->waiterCount(m), 2u);
    f.arbiter->releaseSlot(m, StorageClass::hdd);
    ASSERT_EQ(w1.wait_for(2s), std::future_status::ready);
    ASSERT_EQ(w2.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.arbiter->count(m), 2);
}
