/*
 * Covers the path from a file's location to facts about the volume that holds it. Mount table text
 * is parsed into entries, a path is matched to one entry, and the entry's type and source tell
 * whether it is a network mount and which block device backs it. Statistics and identity are asked
 * of a path directly. Calls that read system files accept another root folder, so the tests can
 * build small fake trees in temporary folders and need no particular disks; the remaining checks
 * run against the real system and assert only relations that hold on any machine.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "Platform/Volumes/BlockDevice.h"
#include "Platform/Volumes/FileSystemTypes.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/VolumeIdentity.h"
#include "Platform/Volumes/VolumeStatistics.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

TEST(MountTable, ParsesMountInfoWithEscapes) {
    // The kernel writes blanks and backslashes in octal: \040 is a space, \011 a tab and \134 a
    // backslash. The number of fields before the lone "-" varies ("shared:5 master:1" adds two),
    // so type and source must be found from that separator, not by a fixed position. The mount
    // point "/-" must not be taken for it.
    auto entries = MountTable::parse("22 1 0:21 / /mnt/my\\040disk rw - ext4 /dev/sdb1 rw\n"
                                     "23 1 0:22 / /net rw shared:5 master:1 - nfs4 host:/x rw\n"
                                     "bad line\n"
                                     "24 1 0:23 / /tab\\011and\\134slash rw - vfat /dev/my\\040stick rw\n"
                                     "25 1 0:24 / /- rw - tmpfs tmpfs rw\n"
                                     "26 1 0:25 / /short rw -\n");
    // The malformed line and the one that ends at its separator are dropped without losing their
    // neighbours, and the order of the text is kept.
    const std::vector<MountEntry> expected{
        {"/mnt/my disk", "ext4", "/dev/sdb1"},
        {"/net", "nfs4", "host:/x"},
        {"/tab\tand\\slash", "vfat", "/dev/my stick"},
        {"/-", "tmpfs", "tmpfs"},
    };
    EXPECT_EQ(entries, expected);
}

TEST(MountTable, MountinfoLongestPrefix) {
    const auto mounts = MountTable::parse("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "30 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
                                          "31 22 0:50 / /mnt/share rw - cifs //nas/share rw\n");
    // The path uses a real space, so the match works on decoded mount points, not on the escaped
    // text.
    auto m = MountTable::mountFor("/media/usb stick/DCIM", mounts);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mountPoint, "/media/usb stick");
    EXPECT_EQ(m->fsType, "vfat");
    // "/mnt/share" is a prefix of "/mnt/shared" as text but not as whole folders, so the path
    // falls back to "/".
    EXPECT_EQ(MountTable::mountFor("/mnt/shared", mounts)->mountPoint, "/");
    EXPECT_EQ(MountTable::mountFor("/mnt/share", mounts)->fsType, "cifs");
}

TEST(MountTable, TheLongestWholeComponentPrefixHoldsAPath) {
    // The last two lines mount different shares on the same folder, in the order they were
    // mounted.
    const auto mounts = MountTable::parse("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "30 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
                                          "31 22 0:50 / /mnt/share rw - cifs //nas/share rw\n"
                                          "32 22 0:51 / /mnt/share rw - nfs4 host:/over rw\n");
    struct Case {
        const char* path;
        const char* mountPoint;
        const char* fsType;
    };
    const Case cases[] = {
        {"/media/usb stick/DCIM", "/media/usb stick", "vfat"},
        {"/media/usb stick", "/media/usb stick", "vfat"},
        {"/media/usb sticks", "/", "ext4"},
        {"/mnt/shared", "/", "ext4"},
        {"/mnt/share", "/mnt/share", "nfs4"}, // the later mount hides the earlier
        {"/mnt/share/a/b", "/mnt/share", "nfs4"},
        {"/", "/", "ext4"},
    };
    for (const auto& c : cases) {
        auto mount = MountTable::mountFor(c.path, mounts);
        ASSERT_TRUE(mount) << c.path;
        EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.path;
        EXPECT_EQ(mount->fsType, c.fsType) << c.path;
    }
    // A relative path matches nothing, even though "/" is mounted, so callers need an absolute
    // path.
    EXPECT_FALSE(MountTable::mountFor("relative/path", mounts));
    EXPECT_FALSE(MountTable::mountFor("/x", {}));
    // mountAt wants the exact mount point: "/mnt" is only a folder on the root volume, so it has
    // no entry, while mountFor would answer "/" for it. Of two mounts on one point the later one
    // wins here too.
    EXPECT_EQ(MountTable::mountAt("/mnt/share", mounts)->source, "host:/over");
    EXPECT_FALSE(MountTable::mountAt("/mnt", mounts));
}

TEST(MountTable, TheProcessTableHoldsItsOwnFolders) {
    QuilloTest::TempDir dir("quillo-volumes");
    auto mounts = MountTable::current();
    ASSERT_FALSE(mounts.empty());
    // The path is resolved first because the temporary folder may lie behind a link, and mount
    // points are compared with real locations.
    EXPECT_TRUE(MountTable::mountFor(MountTable::realPath(dir.path()).string(), mounts));
    // A root without a mountinfo file gives an empty table, not an error.
    EXPECT_TRUE(MountTable::current(dir.path()).empty());
    dir.write("proc/self/mountinfo", "1 0 8:0 / / rw - ext4 /dev/root rw\n");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(MountTable::current(dir.path()), (std::vector<MountEntry>{{"/", "ext4", "/dev/root"}}));
}

TEST(MountTable, RealPathsResolveLinksAndDropTrailingSlashes) {
    QuilloTest::TempDir dir("quillo-volumes");
    // The temporary folder's own path may contain links, so the expected values start from its
    // canonical form.
    auto real = fs::canonical(dir.path());
    fs::create_directory_symlink(real, dir / "link");
    EXPECT_EQ(MountTable::realPath(dir / "link"), real);
    EXPECT_EQ(MountTable::realPath(real.string() + "/"), real);
    // Neither "missing" nor "x" was created, yet the path still resolves: ".." cancels the missing
    // part and no exception is thrown.
    EXPECT_EQ(MountTable::realPath(real / "missing" / ".." / "x"), real / "x");
    // Dropping trailing slashes must stop at the root, which would otherwise become empty.
    EXPECT_EQ(MountTable::realPath("/"), fs::path("/"));
}

// Names are matched with their case, so "NFS" is not a network type. Plain "fuse" does not count
// either, because it says nothing about what lies behind it; "fuse.sshfs" does.
TEST(FileSystemTypes, OneListOfNetworkFileSystems) {
    struct Case {
        const char* type;
        bool network;
    };
    const Case cases[] = {
        {"nfs", true},    {"nfs4", true},        {"cifs", true},   {"smb3", true},
        {"smbfs", true},  {"fuse.sshfs", true},  {"sshfs", true},  {"fuse.rclone", true},
        {"davfs", true},  {"fuse.davfs2", true}, {"9p", true},     {"lustre", true},
        {"ceph", true},   {"glusterfs", true},   {"afs", true},    {"ext4", false},
        {"btrfs", false}, {"vfat", false},       {"exfat", false}, {"tmpfs", false},
        {"fuse", false},  {"overlay", false},    {"NFS", false},   {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemTypes::isNetwork(c.type), c.network) << c.type;
    EXPECT_TRUE(FileSystemTypes::isMemoryBacked("tmpfs"));
    EXPECT_FALSE(FileSystemTypes::isMemoryBacked("ext4"));
    EXPECT_TRUE(FileSystemTypes::isNetworkMagic(0x6969));
    // The top bit of this 32-bit value is set. Widening it from unsigned keeps it positive,
    // whereas a signed 32-bit step would make it negative.
    EXPECT_TRUE(FileSystemTypes::isNetworkMagic(static_cast<std::int64_t>(0xFF534D42u)));
    EXPECT_FALSE(FileSystemTypes::isNetworkMagic(0xEF53));
}

TEST(FileSystemTypes, AMountIsNetworkByTypeOrByAShareSource) {
    EXPECT_TRUE((MountEntry{"/mnt/a", "nfs4", "host:/x"}.isNetwork()));
    // The type "fuse" alone is not a network type, so here the leading "//" of the source decides.
    EXPECT_TRUE((MountEntry{"/mnt/b", "fuse", "//nas/share"}.isNetwork()));
    EXPECT_FALSE((MountEntry{"/mnt/c", "ext4", "/dev/sdb1"}.isNetwork()));
}

namespace {

// A sysfs tree with one disk and its partition.
struct FakeSysfs {
    // Declared before root because members are initialised in order and root takes its path from
    // here.
    QuilloTest::TempDir dir{"quillo-sysfs"};
    fs::path root = dir.path();
    // A null flag writes no file at all, which differs from "0": the reader has to tell unknown
    // from false.
    void disk(const std::string& bus, const std::string& disk, const std::string& part,
              const char* rotational, const char* removable) {
        // The bus becomes part of the real folder's path, the only place where the tree records
        // how a disk is attached.
        fs::path device = root / "sys/devices" / bus / "block" / disk;
        fs::create_directories(device / part);
        if (rotational) {
            fs::create_directories(device / "queue");
            std::ofstream(device / "queue/rotational") << rotational << "\n";
        }
        if (removable)
            std::ofstream(device / "removable") << removable << "\n";
        fs::create_directories(root / "sys/class/block");
        // As in the real sysfs, the class entry is a link into the device tree. The flag files sit
        // in the disk's folder, one level above the partition that the link leads to.
        fs::create_directory_symlink(device / part, root / "sys/class/block" / part);
    }
};

} // namespace

TEST(BlockDevice, FlagsComeFromThePartitionsDisk) {
    FakeSysfs sys;
    sys.disk("pci0000:00", "sda", "sda1", "1", "0");
    sys.disk("pci0000:00", "nvme0n1", "nvme0n1p1", "0", "0");
    // Without a rotational file the flag stays unknown, while "usb1" in the bus path makes onUSB
    // true.
    sys.disk("pci0000:00/usb1/1-1", "sdb", "sdb1", nullptr, "1");
    // Content that is not a flag, such as "x", counts as unknown, just like the missing removable
    // file.
    sys.disk("pci0000:00", "sdc", "sdc1", "x", nullptr);
    fs::create_directories(sys.root / "dev/disk/by-uuid");
    // The link leads to dev/sda1, which the fake tree does not contain. The device must be found
    // from the link's target name, without needing the node to exist.
    fs::create_symlink("../../sda1", sys.root / "dev/disk/by-uuid/1234");

    struct Case {
        const char* source;
        std::optional<bool> rotational;
        std::optional<bool> removable;
        bool onUSB;
    };
    const Case cases[] = {
        {"/dev/sda1", true, false, false},
        {"/dev/disk/by-uuid/1234", true, false, false},
        {"/dev/nvme0n1p1", false, false, false},
        {"/dev/sdb1", std::nullopt, true, true},
        {"/dev/sdc1", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto device = BlockDevice::forSource(c.source, sys.root);
        ASSERT_TRUE(device) << c.source;
        EXPECT_EQ(device->rotational, c.rotational) << c.source;
        EXPECT_EQ(device->removable, c.removable) << c.source;
        EXPECT_EQ(device->onUSB, c.onUSB) << c.source;
    }
    // None of these names a known device: some are not under /dev/, one stops at the folder and
    // one has no sysfs entry.
    for (const char* source : {"tmpfs", "//nas/share", "/dev/", "/dev/missing", "host:/x"})
        EXPECT_FALSE(BlockDevice::forSource(source, sys.root)) << source;
}

TEST(VolumeStatistics, CountsTheVolumeOfAPath) {
    QuilloTest::TempDir dir("quillo-volumes");
    auto statistics = VolumeStatistics::of(dir.path());
    ASSERT_TRUE(statistics);
    EXPECT_GT(statistics->totalBlocks, 0u);
    // Free blocks may include some reserved for the system, so available can be smaller but not
    // larger.
    EXPECT_GE(statistics->freeBlocks, statistics->availableBlocks);
    // Used space is counted from free, not available, blocks; otherwise reserved blocks would
    // appear as used.
    EXPECT_EQ(statistics->usedBytes(),
              (statistics->totalBlocks - statistics->freeBlocks) * statistics->countingUnit());
    EXPECT_FALSE(VolumeStatistics::of(dir / "missing"));
    EXPECT_FALSE(VolumeStatistics::of(""));
    // Only the total is compared between the two calls, as free space can change in between.
    EXPECT_EQ(VolumeStatistics::required(dir.path()).totalBlocks, statistics->totalBlocks);
    // The two entry points differ on failure: of() returns empty, while required() throws a
    // system_error that keeps the cause.
    try {
        VolumeStatistics::required(dir / "missing");
        FAIL() << "a missing path has no volume";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    // With only blockSize filled in, the counting unit falls back to it, giving 1024 instead of
    // zero.
    VolumeStatistics old;
    old.blockSize = 1024;
    EXPECT_EQ(old.countingUnit(), 1024u);
}

TEST(VolumeIdentity, FilesOfOneFolderShareTheirVolume) {
    QuilloTest::TempDir dir("quillo-volumes");
    auto file = dir.write("a.txt", "a");
    auto folder = VolumeIdentity::of(dir.path());
    auto inside = VolumeIdentity::of(file);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*folder, *inside);
    struct stat st {};
    // Asks the system directly, so the expected device number does not come from the code under
    // test.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The identifier is "major:minor" in decimal, for example "8:17", the same form as the device
    // field in the mount table lines above.
    EXPECT_EQ(folder->deviceID(), std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    EXPECT_FALSE(folder->mountPoint.empty());
    EXPECT_FALSE(VolumeIdentity::of(dir / "missing"));
}
