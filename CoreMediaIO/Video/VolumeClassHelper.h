#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/NSError.h"

namespace CoreMediaIO {

// A failed throughput test: domain "VolumeClassHelper", the code is the failed open's error number.
class VolumeClassHelperError : public Platform::NSError {
public:
    VolumeClassHelperError(int errorNumber, std::string localizedDescription);
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// Profiles the volume behind a folder: its kind of storage and how fast it reads and writes, from a
// 16 MiB test file written, read and removed there. Keeps nothing between calls; blocks the caller.
class VolumeClassHelper {
public:
    enum class SpeedClass { slow, standard, fast, superFast };
    enum class MediaType { hdd, ssd, nas, unknown };

    static constexpr double slowLimitMBps = 25;
    static constexpr double standardLimitMBps = 100;
    static constexpr double fastLimitMBps = 500;
    static constexpr double ssdLatencyLimitMs = 2;

    struct VolumeProfile {
        std::filesystem::path volumeURL;
        MediaType mediaType = MediaType::unknown;
        SpeedClass speedClass = SpeedClass::slow;
        double writeMBps = 0;
        double readMBps = 0;
        double randomReadLatencyMs = 0; // NaN when no random read succeeded
        std::optional<bool> isInternal;
        std::optional<std::string> busProtocol;
        std::string description() const;
    };

    struct Throughput {
        double writeMBps = 0;
        double readMBps = 0;
        double randomReadLatencyMs = 0;
    };

    // What the device behind a mount point tells about itself.
    struct DiskDescription {
        std::optional<long long> rotationRate; // 0 for solid-state storage
        std::optional<std::string> deviceModel;
        std::optional<bool> deviceInternal;
        std::optional<std::string> deviceProtocol;
    };

    // The system look-ups, replaceable in tests.
    struct Environment {
        // The file-system type name of the volume holding a path, lower case; none when unknown.
        std::function<std::optional<std::string>(const std::filesystem::path&)> fileSystemType;
        // The mount point of the volume holding a path; none when unknown.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> mountPoint;
        std::function<std::optional<DiskDescription>(const std::filesystem::path& mountPoint)> diskDescription;
        // Times one sequential transfer etc.; measured with the monotonic clock unless replaced.
        std::function<Throughput(const std::filesystem::path& testFile)> runThroughputTest;
        static Environment system();
    };

    VolumeClassHelper();
    explicit VolumeClassHelper(Environment environment);

    // Throws VolumeClassHelperError when the test file cannot be created or reopened.
    VolumeProfile profile(const std::filesystem::path& url) const;
    Throughput measureThroughput(const std::filesystem::path& url) const;
    static SpeedClass speedClass(double forMBps);

    // The test file's name for a folder or file URL: inside a folder URL that ends with a separator,
    // else next to the file.
    static std::filesystem::path testFileURL(const std::filesystem::path& url);
    static Platform::Data makeTestData();
    static Throughput runThroughputTest(const std::filesystem::path& testFile);
    static double medianLatency(std::vector<double> milliseconds);

private:
    struct Detected {
        MediaType mediaType = MediaType::unknown;
        std::optional<bool> isInternal;
        std::optional<std::string> busProtocol;
    };
    Detected detectMediaType(const std::filesystem::path& url) const;
    bool isNetworkVolume(const std::filesystem::path& url) const;

    Environment environment_;
};

std::string toString(VolumeClassHelper::SpeedClass speedClass);
std::optional<VolumeClassHelper::SpeedClass> speedClassFromString(const std::string& rawValue);
std::string toString(VolumeClassHelper::MediaType mediaType);
std::optional<VolumeClassHelper::MediaType> mediaTypeFromString(const std::string& rawValue);

} // namespace CoreMediaIO
