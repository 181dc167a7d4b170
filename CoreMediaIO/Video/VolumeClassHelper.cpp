#include "CoreMediaIO/Video/VolumeClassHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "Platform/Foundation/UUID.h"
#include "Platform/Volumes/BlockDevice.h"
#include "Platform/Volumes/FileSystemTypes.h"
#include "Platform/Volumes/MountTable.h"

namespace CoreMediaIO {

namespace {

constexpr std::size_t testSize = 16777216;
constexpr std::size_t blockSize = 4096;
constexpr int randomReads = 64;

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Writes, reads back and drops the test file's pages so that the timings measure the device.
void dropCache(int fd) { (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

void writeAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const auto n = ::write(fd, data, length);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return; // a short transfer is timed as it is
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void readAll(int fd, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const auto n = ::read(fd, data, length);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

VolumeClassHelperError::VolumeClassHelperError(int errorNumber, std::string localizedDescription)
    : Platform::NSError("VolumeClassHelper", errorNumber, {{"NSLocalizedDescription", std::any(localizedDescription)}}),
      description_(std::move(localizedDescription)) {}

std::string toString(VolumeClassHelper::SpeedClass speedClass) {
    switch (speedClass) {
    case VolumeClassHelper::SpeedClass::slow: return "slow";
    case VolumeClassHelper::SpeedClass::standard: return "standard";
    case VolumeClassHelper::SpeedClass::fast: return "fast";
    case VolumeClassHelper::SpeedClass::superFast: return "superFast";
    }
    return "slow";
}

std::optional<VolumeClassHelper::SpeedClass> speedClassFromString(const std::string& rawValue) {
    for (auto c : {VolumeClassHelper::SpeedClass::slow, VolumeClassHelper::SpeedClass::standard,
                   VolumeClassHelper::SpeedClass::fast, VolumeClassHelper::SpeedClass::superFast})
        if (toString(c) == rawValue)
            return c;
    return std::nullopt;
}

std::string toString(VolumeClassHelper::MediaType mediaType) {
    switch (mediaType) {
    case VolumeClassHelper::MediaType::hdd: return "hdd";
    case VolumeClassHelper::MediaType::ssd: return "ssd";
    case VolumeClassHelper::MediaType::nas: return "nas";
    case VolumeClassHelper::MediaType::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<VolumeClassHelper::MediaType> mediaTypeFromString(const std::string& rawValue) {
    for (auto t : {VolumeClassHelper::MediaType::hdd, VolumeClassHelper::MediaType::ssd,
                   VolumeClassHelper::MediaType::nas, VolumeClassHelper::MediaType::unknown})
        if (toString(t) == rawValue)
            return t;
    return std::nullopt;
}

VolumeClassHelper::Environment VolumeClassHelper::Environment::system() {
    Environment environment;
    environment.fileSystemType = [](const std::filesystem::path& path) -> std::optional<std::string> {
        const auto mount = Platform::MountTable::mountFor(Platform::MountTable::realPath(path).string(),
                                                          Platform::MountTable::current());
        if (!mount)
            return std::nullopt;
        auto type = mount->fsType;
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        return type;
    };
    environment.mountPoint = [](const std::filesystem::path& path) -> std::optional<std::filesystem::path> {
        const auto mount = Platform::MountTable::mountFor(Platform::MountTable::realPath(path).string(),
                                                          Platform::MountTable::current());
        if (!mount)
            return std::nullopt;
        return std::filesystem::path(mount->mountPoint);
    };
    environment.diskDescription = [](const std::filesystem::path& mountPoint) -> std::optional<DiskDescription> {
        const auto mount = Platform::MountTable::mountAt(mountPoint.string(), Platform::MountTable::current());
        if (!mount)
            return std::nullopt;
        const auto device = Platform::BlockDevice::forSource(mount->source);
        if (!device)
            return std::nullopt;
        DiskDescription description;
        if (device->rotational)
            description.rotationRate = *device->rotational ? 1 : 0;
        if (device->onUSB)
            description.deviceProtocol = "USB";
        if (device->onUSB)
            description.deviceInternal = false;
        else if (device->removable)
            description.deviceInternal = !*device->removable;
        return description;
    };
    environment.runThroughputTest = &VolumeClassHelper::runThroughputTest;
    return environment;
}

VolumeClassHelper::VolumeClassHelper() : VolumeClassHelper(Environment::system()) {}

VolumeClassHelper::VolumeClassHelper(Environment environment) : environment_(std::move(environment)) {}

bool VolumeClassHelper::isNetworkVolume(const std::filesystem::path& url) const {
    const auto type = environment_.fileSystemType ? environment_.fileSystemType(url) : std::nullopt;
    if (!type)
        return false;
    static const char* const network[] = {"nfs", "smbfs", "afpfs", "webdav", "ftpfs", "davfs"};
    for (const char* name : network)
        if (*type == name)
            return true;
    return Platform::FileSystemTypes::isNetwork(*type);
}

VolumeClassHelper::Detected VolumeClassHelper::detectMediaType(const std::filesystem::path& url) const {
    if (isNetworkVolume(url))
        return {MediaType::nas, std::nullopt, std::nullopt};
    std::optional<std::filesystem::path> mount = environment_.mountPoint ? environment_.mountPoint(url) : std::nullopt;
    const auto description = environment_.diskDescription ? environment_.diskDescription(mount.value_or(url))
                                                           : std::nullopt;
    if (!description)
        return {};
    Detected detected;
    if (description->rotationRate) {
        detected.mediaType = *description->rotationRate == 0 ? MediaType::ssd : MediaType::hdd;
    } else if (description->deviceModel) {
        auto model = *description->deviceModel;
        std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::tolower(c); });
        if (model.find("ssd") != std::string::npos)
            detected.mediaType = MediaType::ssd;
    }
    detected.isInternal = description->deviceInternal;
    detected.busProtocol = description->deviceProtocol;
    return detected;
}

VolumeClassHelper::VolumeProfile VolumeClassHelper::profile(const std::filesystem::path& url) const {
    const auto detected = detectMediaType(url);
    const auto throughput = measureThroughput(url);
    VolumeProfile profile;
    profile.volumeURL = url;
    profile.writeMBps = throughput.writeMBps;
    profile.readMBps = throughput.readMBps;
    profile.randomReadLatencyMs = throughput.randomReadLatencyMs;
    profile.speedClass = speedClass(std::min(throughput.writeMBps, throughput.readMBps));
    profile.mediaType = detected.mediaType;
    if (profile.mediaType == MediaType::unknown && std::isfinite(profile.randomReadLatencyMs))
        profile.mediaType = profile.randomReadLatencyMs < ssdLatencyLimitMs ? MediaType::ssd : MediaType::hdd;
    profile.isInternal = detected.isInternal;
    profile.busProtocol = detected.busProtocol;
    return profile;
}

VolumeClassHelper::Throughput VolumeClassHelper::measureThroughput(const std::filesystem::path& url) const {
    const auto testFile = testFileURL(url);
    return environment_.runThroughputTest ? environment_.runThroughputTest(testFile) : runThroughputTest(testFile);
}

VolumeClassHelper::SpeedClass VolumeClassHelper::speedClass(double mbps) {
    if (mbps < slowLimitMBps)
        return SpeedClass::slow;
    if (mbps < standardLimitMBps)
        return SpeedClass::standard;
    if (mbps < fastLimitMBps)
        return SpeedClass::fast;
    return SpeedClass::superFast;
}

std::filesystem::path VolumeClassHelper::testFileURL(const std::filesystem::path& url) {
    const auto text = url.string();
    const auto folder = !text.empty() && text.back() == '/' ? url : url.parent_path();
    return folder / (".tavik_voltest_" + Platform::UUID().uuidString() + ".tmp");
}

Platform::Data VolumeClassHelper::makeTestData() {
    Platform::Data data(testSize);
    std::uint32_t state = 0xCAFEBABE;
    for (auto& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

double VolumeClassHelper::medianLatency(std::vector<double> milliseconds) {
    if (milliseconds.empty())
        return std::nan("");
    std::sort(milliseconds.begin(), milliseconds.end());
    return milliseconds[milliseconds.size() / 2];
}

VolumeClassHelper::Throughput VolumeClassHelper::runThroughputTest(const std::filesystem::path& testFile) {
    const auto data = makeTestData();
    struct Removal {
        const std::filesystem::path& file;
        ~Removal() {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    } removal{testFile};

    const int writer = ::open(testFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (writer < 0) {
        const int error = errno;
        throw VolumeClassHelperError(error, "Cannot create test file at " + testFile.string() + ": " +
                                                std::strerror(error));
    }
    const auto writeStart = Clock::now();
    writeAll(writer, data.data(), data.size());
    ::fsync(writer);
    const auto writeTime = Clock::now() - writeStart;
    dropCache(writer);
    ::close(writer);

    const int reader = ::open(testFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0)
        throw VolumeClassHelperError(errno, "Cannot open test file for reading");
    dropCache(reader);
    std::vector<std::uint8_t> block(blockSize);
    std::vector<double> latencies;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::uint32_t> blocks(0, 4094);
    for (int i = 0; i < randomReads; ++i) {
        const auto offset = static_cast<off_t>(blocks(random)) * static_cast<off_t>(blockSize);
        const auto start = Clock::now();
        const auto n = ::pread(reader, block.data(), blockSize, offset);
        const auto elapsed = Clock::now() - start;
        if (n > 0)
            latencies.push_back(milliseconds(elapsed));
    }
    dropCache(reader);
    std::vector<std::uint8_t> buffer(testSize);
    const auto readStart = Clock::now();
    readAll(reader, buffer.data(), buffer.size());
    const auto readTime = Clock::now() - readStart;
    ::close(reader);

    const auto rate = [](Clock::duration d) {
        const double seconds = std::chrono::duration<double>(d).count();
        return seconds > 0 ? 16.0 / seconds : std::numeric_limits<double>::infinity();
    };
    return {rate(writeTime), rate(readTime), medianLatency(std::move(latencies))};
}

std::string VolumeClassHelper::VolumeProfile::description() const {
    std::vector<std::string> parts{toString(mediaType), toString(speedClass), "w:" + fixed(writeMBps, 1) + " MB/s",
                                   "r:" + fixed(readMBps, 1) + " MB/s"};
    if (std::isfinite(randomReadLatencyMs))
        parts.push_back("rndLat:" + fixed(randomReadLatencyMs, 2) + " ms");
    if (busProtocol)
        parts.push_back(*busProtocol);
    if (isInternal)
        parts.push_back(*isInternal ? "internal" : "external");
    std::string text = "VolumeProfile(";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? " | " : "") + parts[i];
    return text + " — " + volumeURL.string() + ")";
}

} // namespace CoreMediaIO
