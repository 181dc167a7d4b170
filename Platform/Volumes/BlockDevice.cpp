/*
 * Turns a mount source into facts about its disk by following the kernel's name into sysfs. The
 * source is reduced to a bare device name, that name is resolved to its real sysfs folder, and the
 * flags are then looked up from there towards the root of sysfs.
 */
#include "Platform/Volumes/BlockDevice.h"

#include <fstream>

namespace fs = std::filesystem;

namespace Platform {
namespace {

// Appending an absolute path would replace root altogether, so the leading slash is dropped first.
fs::path under(const fs::path& root, const std::string& absolute) {
    return root / fs::path(absolute).relative_path();
}

// Anything but a plain 0 or 1 counts as unknown rather than false.
std::optional<bool> readFlag(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    if (line == "0")
        return false;
    if (line == "1")
        return true;
    return std::nullopt;
}

// The nearest folder from `folder` up to sysfs' root that holds `relative`:
// a partition's queue and removable flag belong to its disk.
std::optional<fs::path> nearestHolding(fs::path folder, const fs::path& sysRoot, const fs::path& relative) {
    std::error_code ec;
    while (!folder.empty()) {
        if (fs::exists(folder / relative, ec))
            return folder;
        // The root folder is its own parent, so without this test the climb would never end.
        if (folder == folder.parent_path() || folder == sysRoot)
            break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

} // namespace

std::optional<BlockDevice> BlockDevice::forSource(const std::string& source, const fs::path& root) {
    if (!source.starts_with("/dev/"))
        return std::nullopt;
    std::string name = source;
    std::error_code ec;
    // /dev/mapper/x and /dev/disk/by-* are links to the kernel's name.
    auto devicePath = under(root, name);
    // A by-uuid link to ../../sdb1 yields the file name sdb1, hence /dev/sdb1.
    if (fs::is_symlink(devicePath, ec)) {
        auto target = fs::read_symlink(devicePath, ec);
        if (!ec)
            name = "/dev/" + target.filename().string();
    }
    name = name.substr(5);
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    // The entry in /sys/class/block is itself a link. Resolving it gives the nested device folder,
    // where a partition lies inside its disk, which the upward search depends on.
    auto folder = fs::canonical(under(root, "/sys/class/block") / name, ec);
    if (ec)
        return std::nullopt;

    BlockDevice device;
    device.sysfsFolder = folder;
    auto sysRoot = fs::weakly_canonical(under(root, "/sys"), ec);
    if (auto holder = nearestHolding(folder, sysRoot, "queue/rotational"))
        device.rotational = readFlag(*holder / "queue/rotational");
    if (auto holder = nearestHolding(folder, sysRoot, "removable"))
        device.removable = readFlag(*holder / "removable");
    device.onUSB = folder.string().find("/usb") != std::string::npos;
    return device;
}

} // namespace Platform
