#pragma once

#include <cstdint>
#include <string_view>

namespace Platform::FileSystemTypes {

// The one list of Linux file-system types that reach another machine (NFS,
// SMB, WebDAV, sshfs, rclone, cluster file systems).
bool isNetwork(std::string_view linuxType);
// File systems kept in memory (tmpfs and kin): local, fast, no device.
bool isMemoryBacked(std::string_view linuxType);
// statfs f_type magic numbers of network file systems, for mounts whose
// mountinfo type hides them (a plain "fuse").
bool isNetworkMagic(std::int64_t statfsType);

} // namespace Platform::FileSystemTypes
