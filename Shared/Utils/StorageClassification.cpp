#include "Shared/Utils/StorageClassification.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "Platform/Foundation/UUID.h"

namespace fs = std::filesystem;

namespace Shared {
namespace {

std::string decodeMountField(std::string_view field) {
    // mountinfo escapes space, tab, newline and backslash as \ooo.
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto oct = field.substr(i + 1, 3);
            if (oct.size() == 3 &&
                std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(std::string(oct), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<std::string> readFirstLine(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line);
    return line;
}

fs::path under(const fs::path& root, std::string_view absolute) {
    std::string rel(absolute);
    while (!rel.empty() && rel.front() == '/')
        rel.erase(rel.begin());
    return root / rel;
}

bool isPrefixPath(const std::string& mount, const std::string& path) {
    if (mount == "/")
        return true;
    if (path.size() < mount.size() || path.compare(0, mount.size(), mount) != 0)
        return false;
    return path.size() == mount.size() || path[mount.size()] == '/';
}

std::optional<MountEntry> entryFor(const std::string& mountPoint, const StorageDetector::Environment& env) {
    std::ifstream in(under(env.root, "/proc/self/mountinfo"));
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::optional<MountEntry> found;
    // The last entry wins: a later mount over the same point hides earlier ones.
    for (auto& e : parseMountInfo(buffer.str()))
        if (e.mountPoint == mountPoint)
            found = e;
    return found;
}

const std::set<std::string>& networkFileSystems() {
    static const std::set<std::string> names = {
        "nfs",  "nfs4",      "cifs",  "smb3",       "smbfs",       "ncpfs",       "afs",   "9p",
        "ceph", "glusterfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.davfs2", "lustre"};
    return names;
}

bool isNetworkMagic(std::int64_t type) {
    switch (static_cast<std::uint32_t>(type)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x564C:      // NCP
    case 0x5346414Fu: // AFS
    case 0x01021997u: // 9P
    case 0x00C36400u: // Ceph
        return true;
    default:
        return false;
    }
}

bool isMemoryFileSystem(const std::string& fsType) {
    return fsType == "tmpfs" || fsType == "ramfs" || fsType == "devtmpfs";
}

// The sysfs folder of the block device a mount comes from.
std::optional<fs::path> blockDeviceFolder(const std::string& mountPoint,
                                          const StorageDetector::Environment& env) {
    auto entry = entryFor(mountPoint, env);
    if (!entry)
        return std::nullopt;
    std::string name = entry->source;
    if (name.rfind("/dev/", 0) != 0)
        return std::nullopt;
    std::error_code ec;
    // /dev/mapper/x and /dev/disk/by-* are links to the kernel's name.
    fs::path devPath = under(env.root, name);
    if (fs::is_symlink(devPath, ec)) {
        auto target = fs::read_symlink(devPath, ec);
        if (!ec)
            name = "/dev/" + target.filename().string();
    }
    name = name.substr(5);
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    fs::path link = under(env.root, "/sys/class/block") / name;
    auto real = fs::canonical(link, ec);
    if (ec)
        return std::nullopt;
    return real;
}

template <typename Pred>
std::optional<fs::path> walkUp(fs::path folder, const StorageDetector::Environment& env, Pred has) {
    std::error_code ec;
    auto sysRoot = fs::weakly_canonical(under(env.root, "/sys"), ec);
    while (!folder.empty()) {
        if (has(folder))
            return folder;
        if (folder == folder.parent_path() || folder == sysRoot)
            break;
        folder = folder.parent_path();
    }
    return std::nullopt;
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

std::optional<StorageClass> storageClassFromString(std::string_view raw) {
    for (auto c : kAllStorageClasses)
        if (toString(c) == raw)
            return c;
    return std::nullopt;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string f;
        while (fields >> f)
            parts.push_back(f);
        auto sep = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || sep == parts.end() || std::distance(sep, parts.end()) < 3)
            continue;
        MountEntry e;
        e.mountPoint = decodeMountField(parts[4]);
        e.fsType = *(sep + 1);
        e.source = decodeMountField(*(sep + 2));
        entries.push_back(std::move(e));
    }
    return entries;
}

StorageDetector::Environment StorageDetector::Environment::system() {
    Environment env;
    env.fileSystemType = [](const std::string& path) -> std::optional<std::int64_t> {
        struct statfs info;
        if (::statfs(path.c_str(), &info) != 0)
            return std::nullopt;
        return static_cast<std::int64_t>(info.f_type);
    };
    return env;
}

StorageDetector::StorageDetector() : environment_(Environment::system()) {}
StorageDetector::StorageDetector(Environment environment) : environment_(std::move(environment)) {}

std::optional<std::string> StorageDetector::mountPoint(const fs::path& url, const Environment& env) {
    if (url.empty() || !url.is_absolute())
        return std::nullopt;
    std::error_code ec;
    auto real = fs::canonical(url, ec);
    if (ec)
        return std::nullopt;
    std::ifstream in(under(env.root, "/proc/self/mountinfo"));
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::optional<std::string> best;
    const std::string p = real.string();
    for (auto& e : parseMountInfo(buffer.str()))
        if (isPrefixPath(e.mountPoint, p) && (!best || e.mountPoint.size() > best->size()))
            best = e.mountPoint;
    return best;
}

std::optional<std::string> StorageDetector::deviceMediumType(const std::string& mountPoint,
                                                             const Environment& env) {
    if (env.fileSystemType && !env.fileSystemType(mountPoint))
        return std::nullopt;
    auto device = blockDeviceFolder(mountPoint, env);
    if (!device)
        return std::nullopt;
    auto folder = walkUp(*device, env, [](const fs::path& f) {
        std::error_code ec;
        return fs::exists(f / "queue" / "rotational", ec);
    });
    if (!folder)
        return std::nullopt;
    auto flag = readFirstLine(*folder / "queue" / "rotational");
    if (!flag)
        return std::nullopt;
    if (*flag == "0")
        return std::string("Solid State");
    if (*flag == "1")
        return std::string("Rotational");
    return std::nullopt;
}

StorageClass StorageDetector::classify(const std::string& mountPoint, const fs::path& url,
                                       const Environment& env) {
    auto entry = entryFor(mountPoint, env);
    // 1. Not local: a network share.
    bool network = entry && networkFileSystems().count(entry->fsType) > 0;
    if (!network && env.fileSystemType) {
        if (auto type = env.fileSystemType(url.string()))
            network = isNetworkMagic(*type);
    }
    if (network)
        return StorageClass::nas;
    // 2. Internal storage without a device: memory-backed.
    if (entry && isMemoryFileSystem(entry->fsType))
        return StorageClass::ssd;
    // 3. The device's medium.
    if (auto medium = deviceMediumType(mountPoint, env)) {
        if (*medium == "Solid State")
            return StorageClass::ssd;
        if (*medium == "Rotational")
            return StorageClass::hdd;
    }
    // 4. Local, non-removable storage without a medium type is a disk.
    auto device = blockDeviceFolder(mountPoint, env);
    if (!device)
        return StorageClass::unknown;
    auto folder = walkUp(*device, env, [](const fs::path& f) {
        std::error_code ec;
        return fs::exists(f / "removable", ec);
    });
    if (!folder)
        return StorageClass::unknown;
    auto removable = readFirstLine(*folder / "removable");
    if (removable && *removable == "0")
        return StorageClass::hdd;
    return StorageClass::unknown;
}

StorageInfo StorageDetector::storageInfo(const fs::path& url) {
    std::lock_guard lock(mutex_);
    auto mount = mountPoint(url, environment_);
    if (!mount)
        return StorageInfo{std::nullopt, StorageClass::unknown};
    if (auto it = cache_.find(*mount); it != cache_.end())
        return StorageInfo{*mount, it->second};
    auto cls = classify(*mount, url, environment_);
    cache_[*mount] = cls;
    return StorageInfo{*mount, cls};
}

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

void StorageDetector::removeItemQuietly(const fs::path& url) noexcept {
    std::error_code ec;
    fs::remove_all(url, ec);
}

std::optional<bool> StorageDetector::seekProbeDecision(std::vector<double> samples) {
    if (samples.size() < 32)
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2] < solidStateSeekThreshold;
}

std::optional<bool> StorageDetector::probeIsSolidState(const fs::path& url) {
    // Blocking: the caller chooses the thread.
    return runSeekProbe(url);
}

std::optional<bool> StorageDetector::runSeekProbe(const fs::path& url) {
    std::error_code ec;
    fs::path folder = fs::is_directory(url, ec) ? url : url.parent_path();
    fs::path file = folder / (".tavik_seekprobe_" + Platform::UUID().uuidString() + ".tmp");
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
    void* raw = std::aligned_alloc(kBlock, kBlock);
    std::unique_ptr<void, decltype(&std::free)> block(raw, &std::free);
    std::random_device rd;
    std::mt19937_64 rng(rd());
    std::uniform_int_distribution<int> pick(0, 4094);
    std::vector<double> samples;
    for (int i = 0; i < 64 && block; ++i) {
        off_t offset = static_cast<off_t>(pick(rng)) * static_cast<off_t>(kBlock);
        timespec before{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        auto n = ::pread(fd, block.get(), kBlock, offset);
        clock_gettime(CLOCK_MONOTONIC, &after);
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
