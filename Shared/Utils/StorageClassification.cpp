/*
 * Finds the mount point of a path and derives a storage class from the mount entry, the file
 * system type and the block device behind it. storageInfo is the cached route: it resolves the
 * mount, looks it up in the map and runs classify only on a miss, all under one mutex. The static
 * functions keep no state and take what they read from the given environment. The seek probe is
 * separate: it measures read times on a temporary file, and its answer does not enter the cache or
 * the classification.
 */
#include "Shared/Utils/StorageClassification.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

#include "Platform/Foundation/UUID.h"
#include "Platform/Volumes/BlockDevice.h"
#include "Platform/Volumes/FileSystemTypes.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/VolumeStatistics.h"

namespace fs = std::filesystem;

namespace Shared {
namespace {

std::optional<Platform::MountEntry> entryFor(const std::string& mountPoint,
                                             const StorageDetector::Environment& env) {
    return Platform::MountTable::mountAt(mountPoint, Platform::MountTable::current(env.root));
}

std::optional<Platform::BlockDevice> blockDevice(const std::string& mountPoint,
                                                 const StorageDetector::Environment& env) {
    auto entry = entryFor(mountPoint, env);
    return entry ? Platform::BlockDevice::forSource(entry->source, env.root) : std::nullopt;
}

} // namespace

std::string toString(StorageClass value) {
    switch (value) {
    case StorageClass::ssd:
        return "ssd";
    case StorageClass::hdd:
        return "hdd";
    case StorageClass::nas:
        return "nas";
    case StorageClass::unknown:
        return "unknown";
    }
    return "unknown";
}

// Compares with the output of toString, so the two directions cannot drift apart; the match is
// exact and case-sensitive.
std::optional<StorageClass> storageClassFromString(std::string_view raw) {
    for (auto c : kAllStorageClasses)
        if (toString(c) == raw)
            return c;
    return std::nullopt;
}

StorageDetector::Environment StorageDetector::Environment::system() {
    Environment env;
    env.fileSystemType = [](const std::string& path) -> std::optional<std::int64_t> {
        auto statistics = Platform::VolumeStatistics::of(path);
        return statistics ? std::optional(statistics->fileSystemType) : std::nullopt;
    };
    return env;
}

StorageDetector::StorageDetector() : environment_(Environment::system()) {}
StorageDetector::StorageDetector(Environment environment) : environment_(std::move(environment)) {}

std::optional<std::string> StorageDetector::mountPoint(const fs::path& url, const Environment& env) {
    // A relative path is refused because canonical would resolve it against the current directory.
    if (url.empty() || !url.is_absolute())
        return std::nullopt;
    std::error_code ec;
    // Resolves symbolic links, so a link is attributed to the volume of its target. A path that
    // does not exist fails here and has no mount point.
    auto real = fs::canonical(url, ec);
    if (ec)
        return std::nullopt;
    auto mount = Platform::MountTable::mountFor(real.string(), Platform::MountTable::current(env.root));
    return mount ? std::optional(mount->mountPoint) : std::nullopt;
}

std::optional<std::string> StorageDetector::deviceMediumType(const std::string& mountPoint,
                                                             const Environment& env) {
    // A failing file system query ends the lookup; an environment without the function skips this
    // check.
    if (env.fileSystemType && !env.fileSystemType(mountPoint))
        return std::nullopt;
    auto device = blockDevice(mountPoint, env);
    // The rotational flag may be absent, which means unknown and must not be read as either
    // medium.
    if (!device || !device->rotational)
        return std::nullopt;
    return std::string(*device->rotational ? "Rotational" : "Solid State");
}

// The order of the checks matters: the first match wins, so a network share is nas whatever device
// data exists, and the hdd fallback is reached only when no medium was found.
StorageClass StorageDetector::classify(const std::string& mountPoint, const fs::path& url,
                                       const Environment& env) {
    auto entry = entryFor(mountPoint, env);
    // 1. Not local: a network share.
    bool network = entry && entry->isNetwork();
    // Second chance for shares that the mount entry does not reveal. It queries the path itself,
    // not the mount point, and a failed query leaves the volume counted as local.
    if (!network && env.fileSystemType) {
        if (auto type = env.fileSystemType(url.string()))
            network = Platform::FileSystemTypes::isNetworkMagic(*type);
    }
    if (network)
        return StorageClass::nas;
    // 2. Internal storage without a device: memory-backed.
    if (entry && Platform::FileSystemTypes::isMemoryBacked(entry->fsType))
        return StorageClass::ssd;
    // 3. The device's medium.
    if (auto medium = deviceMediumType(mountPoint, env)) {
        if (*medium == "Solid State")
            return StorageClass::ssd;
        if (*medium == "Rotational")
            return StorageClass::hdd;
    }
    // 4. Local, non-removable storage without a medium type is a disk.
    auto device = blockDevice(mountPoint, env);
    if (device && device->removable == false)
        return StorageClass::hdd;
    return StorageClass::unknown;
}

// The lock is held during classification too, so concurrent callers do not classify the same mount
// twice, but a slow volume delays them all.
StorageInfo StorageDetector::storageInfo(const fs::path& url) {
    std::lock_guard lock(mutex_);
    auto mount = mountPoint(url, environment_);
    // Nothing is cached here, so a path that appears later is resolved afresh.
    if (!mount)
        return StorageInfo{std::nullopt, StorageClass::unknown};
    if (auto it = cache_.find(*mount); it != cache_.end())
        return StorageInfo{*mount, it->second};
    auto cls = classify(*mount, url, environment_);
    // An unknown result is stored as well and stays until the mount is invalidated.
    cache_[*mount] = cls;
    return StorageInfo{*mount, cls};
}

// The key is the mount point as returned in StorageInfo, not the path of a file on the volume.
void StorageDetector::invalidate(const std::string& mountPoint) {
    std::lock_guard lock(mutex_);
    cache_.erase(mountPoint);
}

void StorageDetector::invalidateAll() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::size_t StorageDetector::cachedCount() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

std::optional<StorageClass> StorageDetector::mediumClass(const fs::path& url) {
    return mediumClass(url, Environment::system());
}

// Answers ssd, hdd or none. Unlike classify it makes no network or memory-backed check and does
// not fall back to hdd.
std::optional<StorageClass> StorageDetector::mediumClass(const fs::path& url, const Environment& env) {
    auto mount = mountPoint(url, env);
    if (!mount)
        return std::nullopt;
    auto medium = deviceMediumType(*mount, env);
    if (!medium)
        return std::nullopt;
    if (*medium == "Solid State")
        return StorageClass::ssd;
    if (*medium == "Rotational")
        return StorageClass::hdd;
    return std::nullopt;
}

// Removes a folder with its contents; the error code overload keeps failures silent, as the
// probe's destructor needs.
void StorageDetector::removeItemQuietly(const fs::path& url) noexcept {
    std::error_code ec;
    fs::remove_all(url, ec);
}

std::optional<bool> StorageDetector::seekProbeDecision(std::vector<double> samples) {
    // Half of the 64 reads that the probe attempts must have succeeded, otherwise there is no
    // decision.
    if (samples.size() < 32)
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    // For 64 samples this is index 32 of the sorted list, the upper of the two middle values. A
    // few slow outliers do not move it, and a median of exactly 2.0 gives false.
    return samples[samples.size() / 2] < solidStateSeekThreshold;
}

std::optional<bool> StorageDetector::probeIsSolidState(const fs::path& url) {
    // Blocking: the caller chooses the thread.
    return runSeekProbe(url);
}

std::optional<bool> StorageDetector::runSeekProbe(const fs::path& url) {
    std::error_code ec;
    fs::path folder = fs::is_directory(url, ec) ? url : url.parent_path();
    // The unique name matters because the file is opened with O_TRUNC and deleted afterwards.
    fs::path file = folder / (".tavik_seekprobe_" + Platform::UUID().uuidString() + ".tmp");
    // Declared before the file is opened, so every return below also removes it.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { removeItemQuietly(path); }
    } cleanup{file};

    constexpr std::size_t kChunk = 1 << 20;
    constexpr int kChunks = 16;
    constexpr std::size_t kBlock = 4096;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(kChunk);
    for (std::size_t off = 0; off < buffer.size();) {
        auto n = getrandom(buffer.data() + off, buffer.size() - off, 0);
        if (n <= 0)
            break;
        off += static_cast<std::size_t>(n);
    }
    for (int i = 0; i < kChunks; ++i) {
        // A short write, as on a full disk, counts as failure: the random offsets below rely on
        // the full 16 MiB.
        if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
            ::fsync(fd);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::fsync(fd);
    // Drop the written pages so that the timed reads reach the device.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);

    // Direct reads bypass the page cache; file systems without them fall back.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0)
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    // Direct reads need an aligned buffer, offset and length; using kBlock for all three meets
    // this for block sizes up to 4096.
    void* raw = std::aligned_alloc(kBlock, kBlock);
    std::unique_ptr<void, decltype(&std::free)> block(raw, &std::free);
    std::random_device rd;
    std::mt19937_64 rng(rd());
    // 16 MiB hold 4096 blocks, numbered 0 to 4095. The highest pick starts at 4094 * 4096 =
    // 16769024, so a full block always fits.
    std::uniform_int_distribution<int> pick(0, 4094);
    std::vector<double> samples;
    // If the buffer could not be allocated the loop is skipped, and the empty sample list leads to
    // no decision.
    for (int i = 0; i < 64 && block; ++i) {
        off_t offset = static_cast<off_t>(pick(rng)) * static_cast<off_t>(kBlock);
        timespec before{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        auto n = ::pread(fd, block.get(), kBlock, offset);
        clock_gettime(CLOCK_MONOTONIC, &after);
        // Failed reads are left out, as their times would distort the median.
        if (n > 0) {
            double b = before.tv_sec + before.tv_nsec / 1e9;
            double a = after.tv_sec + after.tv_nsec / 1e9;
            samples.push_back((a - b) * 1000.0);
        }
    }
    ::close(fd);
    return seekProbeDecision(std::move(samples));
}

} // namespace Shared
