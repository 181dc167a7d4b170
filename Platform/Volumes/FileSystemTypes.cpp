#include "Platform/Volumes/FileSystemTypes.h"

#include <algorithm>
#include <array>

namespace Platform::FileSystemTypes {
namespace {

// Types whose files live on another machine; kept in one place so that the
// scanners, the storage classes and the sync advice agree.
constexpr std::array<std::string_view, 19> networkTypes{
    "nfs",        "nfs4",        "cifs",   "smb3",       "smbfs",          "afs",   "ncpfs",
    "9p",         "ceph",        "lustre", "glusterfs",  "fuse.glusterfs", "davfs", "davfs2",
    "fuse.davfs", "fuse.davfs2", "sshfs",  "fuse.sshfs", "fuse.rclone"};

constexpr std::array<std::string_view, 3> memoryTypes{"tmpfs", "ramfs", "devtmpfs"};

} // namespace

bool isNetwork(std::string_view linuxType) {
    return std::find(networkTypes.begin(), networkTypes.end(), linuxType) != networkTypes.end();
}

bool isMemoryBacked(std::string_view linuxType) {
    return std::find(memoryTypes.begin(), memoryTypes.end(), linuxType) != memoryTypes.end();
}

bool isNetworkMagic(std::int64_t statfsType) {
    switch (static_cast<std::uint32_t>(statfsType)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x564Cu:     // NCP
    case 0x5346414Fu: // AFS
    case 0x01021997u: // 9P
    case 0x00C36400u: // Ceph
        return true;
    default:
        return false;
    }
}

} // namespace Platform::FileSystemTypes
