#include "Core/VolumeProbe/VolumeProbe.h"

#include <sched.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace Core {

namespace fs = std::filesystem;

namespace FilesystemKinds {

const char* rawValue(FilesystemKind kind) {
    static constexpr std::array<const char*, 10> names{"apfs", "hfs",    "exfat", "msdos",  "smbfs",
                                                       "nfs",  "cd9660", "udf",   "webdav", "other"};
    return names[static_cast<std::size_t>(kind)];
}

FilesystemKind fromFsTypeName(const std::string& fsTypeName) {
    std::string lower = fsTypeName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (int i = 0; i < 9; ++i) {
        auto kind = static_cast<FilesystemKind>(i);
        if (lower == rawValue(kind))
            return kind;
    }
    return FilesystemKind::other;
}

std::string fsTypeName(const std::string& linuxType) {
    static const std::map<std::string, std::string> names{
        {"vfat", "msdos"},
        {"msdos", "msdos"},
        {"fat", "msdos"},
        {"exfat", "exfat"},
        {"fuseblk.exfat", "exfat"},
        {"fuse.exfat", "exfat"},
        {"hfs", "hfs"},
        {"hfsplus", "hfs"},
        {"apfs", "apfs"},
        {"fuse.apfs", "apfs"},
        {"cifs", "smbfs"},
        {"smb3", "smbfs"},
        {"smbfs", "smbfs"},
        {"nfs", "nfs"},
        {"nfs4", "nfs"},
        {"iso9660", "cd9660"},
        {"udf", "udf"},
        {"davfs", "webdav"},
        {"fuse.davfs", "webdav"},
        {"davfs2", "webdav"},
    };
    auto it = names.find(linuxType);
    return it == names.end() ? linuxType : it->second;
}

bool isNetwork(FilesystemKind kind) {
    return kind == FilesystemKind::smbfs || kind == FilesystemKind::nfs || kind == FilesystemKind::webdav;
}

bool isFATFamily(FilesystemKind kind) {
    return kind == FilesystemKind::exfat || kind == FilesystemKind::msdos;
}

int recommendedParallelism(FilesystemKind kind, int activeCores) {
    switch (kind) {
    case FilesystemKind::smbfs:
    case FilesystemKind::nfs:
    case FilesystemKind::cd9660:
    case FilesystemKind::udf:
    case FilesystemKind::webdav:
        return 1;
    case FilesystemKind::apfs:
    case FilesystemKind::hfs:
    case FilesystemKind::exfat:
    case FilesystemKind::msdos:
        return std::clamp(activeCores, 2, 8);
    case FilesystemKind::other:
        return 2;
    }
    return 2;
}

int recommendedParallelism(FilesystemKind kind) {
    return recommendedParallelism(kind, VolumeProbe::activeProcessorCount());
}

} // namespace FilesystemKinds

namespace {

std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool pathHasPrefix(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q) {
        if (q->empty())
            continue;
        if (p == path.end() || *p != *q)
            return false;
        ++p;
    }
    return true;
}

fs::path realPathOf(const fs::path& url) {
    std::error_code ec;
    auto absolute = fs::absolute(url, ec).lexically_normal();
    auto canonical = fs::weakly_canonical(absolute, ec);
    if (ec)
        return absolute;
    std::string s = canonical.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return fs::path(s);
}

bool isNetworkLinuxType(const std::string& type) {
    return type == "cifs" || type == "smb3" || type == "smbfs" || type == "nfs" || type == "nfs4" ||
           type == "davfs" || type == "fuse.davfs" || type == "fuse.sshfs" || type == "9p" ||
           type == "ceph" || type == "glusterfs" || type == "fuse.glusterfs" || type == "afs" ||
           type == "ncpfs";
}

} // namespace

namespace VolumeProbe {

std::optional<MountEntry> mountFor(const fs::path& realPath, const std::string& mountinfoText) {
    std::istringstream in(mountinfoText);
    std::string line;
    std::optional<MountEntry> best;
    std::size_t bestLength = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string f;
        while (fields >> f)
            parts.push_back(f);
        auto dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || dash + 2 >= parts.end())
            continue;
        MountEntry entry{unescapeMountField(parts[4]), *(dash + 1), unescapeMountField(*(dash + 2))};
        const std::size_t length = entry.mountPoint.string().size();
        // Later lines of the same mount point shadow earlier ones.
        if (pathHasPrefix(realPath, entry.mountPoint) && length >= bestLength) {
            best = entry;
            bestLength = length;
        }
    }
    return best;
}

std::optional<MountEntry> mountFor(const fs::path& url) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return mountFor(realPathOf(url), text.str());
}

int activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<VolumeFilesystem> filesystem(const fs::path& url) {
    if (url.empty())
        return std::nullopt;
    struct statfs record {};
    if (::statfs(url.c_str(), &record) != 0)
        return std::nullopt;
    auto mount = mountFor(url);
    if (!mount)
        return VolumeFilesystem{FilesystemKind::other, false};
    VolumeFilesystem result;
    result.kind = FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName(mount->fsType));
    result.isLocal = !isNetworkLinuxType(mount->fsType);
    return result;
}

VolumeContext context(const fs::path& url) {
    VolumeContext ctx;
    struct statfs record {};
    if (url.empty() || ::statfs(url.c_str(), &record) != 0)
        return ctx;
    const std::uint64_t blockSize = record.f_frsize ? static_cast<std::uint64_t>(record.f_frsize)
                                                    : static_cast<std::uint64_t>(record.f_bsize);
    ctx.volumeBytesUsed =
        (static_cast<std::uint64_t>(record.f_blocks) - static_cast<std::uint64_t>(record.f_bfree)) *
        blockSize;
    auto mount = mountFor(url);
    ctx.filesystemKind = mount ? FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName(mount->fsType))
                               : FilesystemKind::other;
    ctx.isVolumeRoot = mount && realPathOf(url) == realPathOf(mount->mountPoint);
    ctx.recommendedParallelism = FilesystemKinds::recommendedParallelism(ctx.filesystemKind);
    return ctx;
}

} // namespace VolumeProbe

} // namespace Core
