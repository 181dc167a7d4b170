#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

enum class StorageClass { ssd, hdd, nas, unknown };

inline constexpr StorageClass kAllStorageClasses[] = {StorageClass::ssd, StorageClass::hdd, StorageClass::nas,
                                                      StorageClass::unknown};
std::string toString(StorageClass value);
std::optional<StorageClass> storageClassFromString(std::string_view raw);

struct StorageInfo {
    std::optional<std::string> mountPoint;
    StorageClass storageClass = StorageClass::unknown;
    friend bool operator==(const StorageInfo&, const StorageInfo&) = default;
};

// Classifies the volume of a file once per mount point: network shares are
// nas, memory-backed file systems ssd, block devices by their rotational
// flag, local disks without one hdd unless removable.
class StorageDetector {
public:
    // Where the system files are read from; tests point it at a fake tree.
    struct Environment {
        std::filesystem::path root = "/"; // holds proc/self/mountinfo, sys/class/block, dev
        // The statfs f_type of a path, none when statfs fails.
        std::function<std::optional<std::int64_t>(const std::string&)> fileSystemType;
        static Environment system();
    };

    StorageDetector();
    explicit StorageDetector(Environment environment);

    StorageInfo storageInfo(const std::filesystem::path& url);
    void invalidate(const std::string& mountPoint);
    void invalidateAll();

    // Medium of the volume of url alone: no cache, no probe.
    static std::optional<StorageClass> mediumClass(const std::filesystem::path& url);
    static std::optional<StorageClass> mediumClass(const std::filesystem::path& url,
                                                   const Environment& environment);

    // Times random reads of a fresh 16 MiB file in the folder: true below
    // solidStateSeekThreshold (median), none when the probe failed.
    static std::optional<bool> probeIsSolidState(const std::filesystem::path& url);
    static void removeItemQuietly(const std::filesystem::path& url) noexcept;
    // The probe's decision from its recorded samples (milliseconds).
    static std::optional<bool> seekProbeDecision(std::vector<double> samplesMs);

    static constexpr double solidStateSeekThreshold = 2.0; // milliseconds

    // Steps, public for tests.
    static std::optional<std::string> mountPoint(const std::filesystem::path& url,
                                                 const Environment& environment);
    static std::optional<std::string> deviceMediumType(const std::string& mountPoint,
                                                       const Environment& environment);
    static StorageClass classify(const std::string& mountPoint, const std::filesystem::path& url,
                                 const Environment& environment);
    static std::optional<bool> runSeekProbe(const std::filesystem::path& url);

    std::size_t cachedCount() const;

private:
    Environment environment_;
    mutable std::mutex mutex_;
    std::map<std::string, StorageClass> cache_;
};

} // namespace Shared
