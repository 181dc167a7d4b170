#include <gtest/gtest.h>

#include <cmath>

#include "CoreMediaIO/Video/VolumeClassHelper.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;
using VCH = VolumeClassHelper;

namespace {

struct Fake {
    std::optional<std::string> type;
    std::optional<VCH::DiskDescription> disk;
    VCH::Throughput throughput{200, 300, std::nan("")};
    int diskLookups = 0;
    std::filesystem::path testFile;

    VCH helper() {
        VCH::Environment e;
        e.fileSystemType = [this](const std::filesystem::path&) { return type; };
        e.mountPoint = [](const std::filesystem::path&) { return std::optional<std::filesystem::path>("/mnt/x"); };
        e.diskDescription = [this](const std::filesystem::path& mount) {
            EXPECT_EQ(mount, "/mnt/x");
            ++diskLookups;
            return disk;
        };
        e.runThroughputTest = [this](const std::filesystem::path& file) {
            testFile = file;
            return throughput;
        };
        return VCH(e);
    }
};

} // namespace

TEST(VolumeClassHelperTest, SpeedClassThresholds) {
    const struct {
        double rate;
        VCH::SpeedClass expected;
    } cases[] = {{0, VCH::SpeedClass::slow},       {24.9, VCH::SpeedClass::slow},
                 {25, VCH::SpeedClass::standard},  {99.99, VCH::SpeedClass::standard},
                 {100, VCH::SpeedClass::fast},     {499.9, VCH::SpeedClass::fast},
                 {500, VCH::SpeedClass::superFast}, {1e9, VCH::SpeedClass::superFast}};
    for (const auto& c : cases)
        EXPECT_EQ(VCH::speedClass(c.rate), c.expected) << c.rate;

    for (const auto& [write, read, expected] : std::vector<std::tuple<double, double, VCH::SpeedClass>>{
             {24.9, 600, VCH::SpeedClass::slow}, {100, 100, VCH::SpeedClass::fast}, {500, 500, VCH::SpeedClass::superFast}}) {
        Fake fake;
        fake.throughput = {write, read, 1};
        EXPECT_EQ(fake.helper().profile("/v/f").speedClass, expected);
    }
}

TEST(VolumeClassHelperTest, RawValues) {
    for (const auto& [c, text] : std::vector<std::pair<VCH::SpeedClass, std::string>>{
             {VCH::SpeedClass::slow, "slow"}, {VCH::SpeedClass::standard, "standard"},
             {VCH::SpeedClass::fast, "fast"}, {VCH::SpeedClass::superFast, "superFast"}}) {
        EXPECT_EQ(toString(c), text);
        EXPECT_EQ(speedClassFromString(text), c);
    }
    for (const auto& [t, text] : std::vector<std::pair<VCH::MediaType, std::string>>{
             {VCH::MediaType::hdd, "hdd"}, {VCH::MediaType::ssd, "ssd"}, {VCH::MediaType::nas, "nas"},
             {VCH::MediaType::unknown, "unknown"}}) {
        EXPECT_EQ(toString(t), text);
        EXPECT_EQ(mediaTypeFromString(text), t);
    }
    EXPECT_EQ(speedClassFromString("Fast"), std::nullopt);
    EXPECT_EQ(mediaTypeFromString("SSD"), std::nullopt);
}

TEST(VolumeClassHelperTest, MediaTypes) {
    using D = VCH::DiskDescription;
    const double nan = std::nan("");
    const struct {
        std::optional<std::string> type;
        std::optional<D> disk;
        double latency;
        VCH::MediaType expected;
    } cases[] = {
        {"smbfs", D{0, {}, true, "SATA"}, 0.1, VCH::MediaType::nas},
        {"nfs4", D{0, {}, true, "SATA"}, 0.1, VCH::MediaType::nas},
        {"ext4", D{0, {}, {}, {}}, 50, VCH::MediaType::ssd},
        {"ext4", D{7200, {}, {}, {}}, 0.5, VCH::MediaType::hdd},
        {"ext4", D{{}, "Fast SSD 990", {}, {}}, 50, VCH::MediaType::ssd},
        {"ext4", D{{}, "Spinner", {}, {}}, 1.5, VCH::MediaType::ssd},
        {"ext4", D{}, 2.0, VCH::MediaType::hdd},
        {"ext4", std::nullopt, nan, VCH::MediaType::unknown},
        {std::nullopt, std::nullopt, 1.5, VCH::MediaType::ssd},
    };
    for (const auto& c : cases) {
        Fake fake;
        fake.type = c.type;
        fake.disk = c.disk;
        fake.throughput.randomReadLatencyMs = c.latency;
        EXPECT_EQ(fake.helper().profile("/v/f").mediaType, c.expected) << c.type.value_or("-") << " " << c.latency;
    }
}

TEST(VolumeClassHelperTest, NetworkVolumeSkipsTheDiskLookUp) {
    Fake fake;
    fake.type = "smbfs";
    fake.disk = VCH::DiskDescription{0, {}, true, "SATA"};
    const auto profile = fake.helper().profile("/share/clip.mov");
    EXPECT_EQ(fake.diskLookups, 0);
    EXPECT_EQ(profile.isInternal, std::nullopt);
    EXPECT_EQ(profile.busProtocol, std::nullopt);
    EXPECT_EQ(profile.volumeURL, "/share/clip.mov");

    Fake local;
    local.type = "ext4";
    local.disk = VCH::DiskDescription{0, {}, false, "USB"};
    const auto usb = local.helper().profile("/mnt/x/");
    EXPECT_EQ(usb.isInternal, false);
    EXPECT_EQ(usb.busProtocol, "USB");
    EXPECT_EQ(local.testFile.parent_path(), "/mnt/x");
}

TEST(VolumeClassHelperTest, TestFilePlacement) {
    const auto inside = VCH::testFileURL("/data/folder/");
    EXPECT_EQ(inside.parent_path(), "/data/folder");
    const auto name = inside.filename().string();
    EXPECT_EQ(name.rfind(".tavik_voltest_", 0), 0u);
    EXPECT_EQ(name.size(), std::string(".tavik_voltest_").size() + 36 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(VCH::testFileURL("/data/folder/clip.mov").parent_path(), "/data/folder");
    EXPECT_EQ(VCH::testFileURL("/data/folder").parent_path(), "/data");
    EXPECT_NE(VCH::testFileURL("/d/"), VCH::testFileURL("/d/"));
}

TEST(VolumeClassHelperTest, TestDataAndMedian) {
    const auto data = VCH::makeTestData();
    ASSERT_EQ(data.size(), 16777216u);
    std::uint32_t state = 0xCAFEBABE;
    for (int i = 0; i < 3; ++i) {
        state = state * 1664525u + 1013904223u;
        EXPECT_EQ(data[i], state >> 24);
    }
    EXPECT_TRUE(std::isnan(VCH::medianLatency({})));
    EXPECT_EQ(VCH::medianLatency({3, 1, 2}), 2);
    EXPECT_EQ(VCH::medianLatency({4, 1, 3, 2}), 3); // the upper median
}

TEST(VolumeClassHelperTest, Descriptions) {
    VCH::VolumeProfile p;
    p.volumeURL = "/Volumes/Media/";
    p.mediaType = VCH::MediaType::hdd;
    p.speedClass = VCH::SpeedClass::standard;
    p.writeMBps = 80;
    p.readMBps = 95.25;
    p.randomReadLatencyMs = std::nan("");
    EXPECT_EQ(p.description(), "VolumeProfile(hdd | standard | w:80.0 MB/s | r:95.2 MB/s — /Volumes/Media/)");
    p.randomReadLatencyMs = 8.126;
    p.busProtocol = "USB";
    p.isInternal = false;
    EXPECT_EQ(p.description(),
              "VolumeProfile(hdd | standard | w:80.0 MB/s | r:95.2 MB/s | rndLat:8.13 ms | USB | external — /Volumes/Media/)");
}

TEST(VolumeClassHelperTest, MeasuresARealFolderAndLeavesNothing) {
    QuilloTest::TempDir dir{"voltest"};
    const auto profile = VCH().profile(dir.path().string() + "/");
    EXPECT_GT(profile.writeMBps, 0);
    EXPECT_GT(profile.readMBps, 0);
    EXPECT_TRUE(std::isfinite(profile.randomReadLatencyMs));
    EXPECT_NE(profile.mediaType, VCH::MediaType::unknown);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VolumeClassHelperTest, UncreatableTestFileFails) {
    QuilloTest::TempDir dir{"voltest"};
    const auto missing = dir / "missing" / "";
    try {
        VCH().measureThroughput(missing);
        FAIL() << "no error";
    } catch (const VolumeClassHelperError& error) {
        EXPECT_EQ(error.domain, "VolumeClassHelper");
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create test file at " + (dir / "missing").string() + "/.tavik_voltest_", 0), 0u)
            << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
