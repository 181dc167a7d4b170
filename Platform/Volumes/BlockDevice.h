#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// What sysfs tells about the block device a mount comes from.
struct BlockDevice {
    std::filesystem::path sysfsFolder; // the device's (or partition's) folder under /sys/devices
    std::optional<bool> rotational;    // queue/rotational of the device or its disk
    std::optional<bool> removable;     // removable flag of the disk
    bool onUSB = false;                // the disk hangs off a USB bus

    // The device behind a mount source such as "/dev/sdb1" or a /dev/disk/by-*
    // or /dev/mapper link; none for sources that are no block device. Files
    // are read below root ("/" normally; tests give a fake tree).
    static std::optional<BlockDevice> forSource(const std::string& source,
                                                const std::filesystem::path& root = "/");
};

} // namespace Platform
