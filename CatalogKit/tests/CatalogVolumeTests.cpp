/*
 * Checks how a path is resolved to the volume that holds it, and what is reported when that volume
 * is hidden, offline or unreadable. Most tests describe the mounts in a small in-memory table and
 * pass its callbacks to the calls under test, so no disk has to be attached. The callbacks point
 * back into the table, which must therefore outlive them. Further tests cover volumes built by
 * hand: equality, JSON form, path normalisation and status text. The last one asks the real
 * machine.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

// A table of mounted volumes: a path belongs to the longest mount point
// that is a prefix of it.
struct FakeVolumes {
    // What the table knows of one mount. Device and status are optional because a mount may report
    // neither.
    struct Mount {
        VolumeResourceValues values;
        std::optional<std::string> device;
        std::optional<VolumeStatusValues> status;
    };
    std::map<std::string, Mount> mounts;
    // The map sorts by path, so the sequence of add() calls is kept here and becomes the list of
    // mounted volumes.
    std::vector<std::string> order;
    std::vector<std::string> unreadable; // paths (and what lies below) whose values cannot be read
    // Blocks the path itself but nothing below it. With "/Volumes" listed here, "/Volumes/Work"
    // can still be read.
    std::vector<std::string> unreadableExactly;

    void add(const std::string& point, VolumeResourceValues values, std::optional<std::string> device = {},
             std::optional<VolumeStatusValues> status = {}) {
        // Set from the key, so the reported mount point and the entry's place in the table cannot
        // disagree.
        values.mountPoint = point;
        mounts[point] = {values, device, status};
        order.push_back(point);
    }
    // Returns null when the path is blocked or no mount covers it. The pointer leads into the map
    // and stays valid until that entry is removed.
    const Mount* mountOf(const fs::path& path) const {
        const auto text = path.string();
        for (const auto& bad : unreadableExactly)
            if (text == bad)
                return nullptr;
        // The added slash makes the prefix end at a folder boundary: "/home/gone" blocks
        // "/home/gone/a.jpg" but not "/home/gone2".
        for (const auto& bad : unreadable)
            if (text == bad || text.rfind(bad + "/", 0) == 0)
                return nullptr;
        const Mount* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [point, mount] : mounts) {
            // The root needs its own test because adding a slash to it gives "//", which ordinary
            // paths do not start with.
            bool prefix = point == "/" || text == point || text.rfind(point + "/", 0) == 0;
            // The longest match wins. For "/media/u/Card/DCIM/a.jpg" both "/" with length 1 and
            // "/media/u/Card" with length 13 fit, and the second is kept whichever comes first.
            if (prefix && point.size() >= bestLength) {
                best = &mount;
                bestLength = point.size();
            }
        }
        return best;
    }
    // The callbacks hold a pointer to this object and read it when called, so changes made to the
    // table afterwards are seen, and the object must still exist at that time.
    VolumeResources resources() const {
        VolumeResources r;
        r.values = [this](const fs::path& p) -> std::optional<VolumeResourceValues> {
            auto m = mountOf(p);
            return m ? std::optional(m->values) : std::nullopt;
        };
        r.status = [this](const fs::path& p) -> std::optional<VolumeStatusValues> {
            auto m = mountOf(p);
            return m ? m->status : std::nullopt;
        };
        r.mountedVolumes = [this] {
            std::vector<fs::path> points(order.begin(), order.end());
            return points;
        };
        // Looks for the exact mount point; unlike the values, a device name is not found for a
        // path below it.
        r.deviceName = [this](const fs::path& p) -> std::optional<std::string> {
            auto it = mounts.find(p.string());
            return it == mounts.end() ? std::nullopt : it->second.device;
        };
        return r;
    }
};

// Leaving browsable out means "not reported", which is different from false: a volume with false
// is treated as hidden.
VolumeResourceValues named(const std::string& name, std::optional<std::string> uuid, bool root = false,
                           std::optional<bool> browsable = std::nullopt) {
    VolumeResourceValues v;
    v.name = name;
    v.uuid = std::move(uuid);
    v.isRootFileSystem = root;
    v.isBrowsable = browsable;
    return v;
}

} // namespace

TEST(CatalogVolumes, SubstituteIdentifierIsTheMD5OfThePath) {
    EXPECT_EQ(CatalogVolume::substituteIdentifier(""), "d41d8cd98f00b204e9800998ecf8427e");
    // Fixed digests keep the identifiers stable between runs. The text hashed need not be a path:
    // "NoName" is what an unreadable root volume uses.
    EXPECT_EQ(CatalogVolume::substituteIdentifier("NoName"), "0d86d89f2f684a8e910620a905035146");
}

TEST(CatalogVolumes, AFileOnTheRootFileSystem) {
    FakeVolumes fake;
    fake.add("/", named("/", "ROOT-UUID", true));
    // The file does not exist; the volume comes from the table alone, and the path is kept
    // unchanged as the original one.
    auto volume = CatalogVolume::make("/home/a/cat.lrcat", false, fake.resources());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->volumeURL(), "/");
    EXPECT_TRUE(volume->isOnline());
    EXPECT_EQ(volume->volumeUUID(), "ROOT-UUID");
    EXPECT_EQ(volume->name(), "/");
    EXPECT_EQ(volume->localizedName(), "/");
    EXPECT_EQ(volume->originalFileURL(), "/home/a/cat.lrcat");
}

TEST(CatalogVolumes, AMountedVolumeWithoutUUIDGetsTheSubstituteOfItsMountPoint) {
    FakeVolumes fake;
    fake.add("/", named("/", "ROOT-UUID", true));
    auto card = named("Card", std::nullopt);
    card.localizedName = "SD Card";
    fake.add("/media/u/Card", card);
    auto volume = CatalogVolume::make("/media/u/Card/DCIM/a.jpg", false, fake.resources());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->volumeURL(), "/media/u/Card");
    EXPECT_EQ(volume->name(), "Card");
    EXPECT_EQ(volume->localizedName(), "SD Card");
    // The mount point is hashed, not the file's path, so files anywhere on the card get the same
    // identifier.
    EXPECT_EQ(volume->volumeUUID(), CatalogVolume::substituteIdentifier("/media/u/Card"));
    EXPECT_TRUE(volume->isOnline());
}

// When nothing can be read, the volume is inferred from the path's shape, and only if the caller
// allows offline volumes. Below "/Volumes" the next folder is taken as the mount point; below
// "/media" it is the one after the user's folder. The containers themselves are no volumes.
TEST(CatalogVolumes, OfflinePlaces) {
    FakeVolumes fake;
    fake.add("/", named("/", "ROOT-UUID", true));
    fake.unreadable = {"/Volumes/Card", "/media/u/Card", "/home/gone"};
    fake.unreadableExactly = {"/Volumes", "/media/u"};
    struct Case {
        const char* path;
        bool allowOffline;
        std::optional<std::string> volumeURL; // none: no volume
        std::string name;
        bool isOnline;
        std::string uuid;
    };
    const std::vector<Case> cases{
        {"/Volumes/Card/DCIM/a.jpg", true, "/Volumes/Card", "Card", false,
         CatalogVolume::substituteIdentifier("/Volumes/Card")},
        {"/Volumes/Card/DCIM/a.jpg", false, std::nullopt, "", false, ""},
        {"/media/u/Card/a.jpg", true, "/media/u/Card", "Card", false,
         CatalogVolume::substituteIdentifier("/media/u/Card")},
        {"/Volumes", true, std::nullopt, "", false, ""},
        {"/media/u", true, std::nullopt, "", false, ""},
        // Outside the folders of volumes, the root volume stands in.
        {"/home/gone/a.jpg", true, "/", "/", true, "ROOT-UUID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto volume = CatalogVolume::make(c.path, c.allowOffline, fake.resources());
        // Stops on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(volume.has_value(), c.volumeURL.has_value());
        if (!volume)
            continue;
        EXPECT_EQ(volume->volumeURL(), *c.volumeURL);
        EXPECT_EQ(volume->name(), c.name);
        EXPECT_EQ(volume->localizedName(), c.name);
        EXPECT_EQ(volume->isOnline(), c.isOnline);
        EXPECT_EQ(volume->volumeUUID(), c.uuid);
        EXPECT_EQ(volume->originalFileURL(), c.path);
    }
    // When "/" cannot be read either, the names are "/" and the volume is offline.
    fake.unreadable.push_back("/");
    auto lost = CatalogVolume::make("/home/gone/a.jpg", true, fake.resources());
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->name(), "/");
    EXPECT_EQ(lost->volumeURL(), "/");
    EXPECT_FALSE(lost->isOnline());
    EXPECT_EQ(lost->volumeUUID(), CatalogVolume::substituteIdentifier("/"));
    // A relative path belongs to no volume, even with offline volumes allowed.
    EXPECT_FALSE(CatalogVolume::make("relative/a.jpg", true, fake.resources()));
}

// The disk is recognised from the device names: nvme0n1p2 and nvme0n1p3 are partitions of one
// disk, sda1 belongs to another. The hidden "/data" is therefore described by "/", and "/other" is
// passed over although it is browsable.
TEST(CatalogVolumes, AHiddenVolumeIsDescribedByTheBrowsableOneOnItsDisk) {
    FakeVolumes fake;
    fake.add("/", named("System", "SYSTEM-UUID", true, true), "nvme0n1p2");
    fake.add("/data", named("data", "DATA-UUID", false, false), "nvme0n1p3");
    fake.add("/other", named("other", "OTHER-UUID", false, true), "sda1");
    auto volume = CatalogVolume::make("/data/x.jpg", false, fake.resources());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->volumeUUID(), "SYSTEM-UUID");
    EXPECT_EQ(volume->volumeURL(), "/");

    // Without a browsable sibling there are no values: offline rules apply.
    FakeVolumes lonely;
    lonely.add("/", named("System", "SYSTEM-UUID", true, true), "sda1");
    lonely.add("/data", named("data", "DATA-UUID", false, false), "nvme0n1p3");
    // The only browsable volume now lies on another disk, so "/data" counts as unreadable and
    // gives nothing unless offline volumes are allowed.
    EXPECT_FALSE(CatalogVolume::make("/data/x.jpg", false, lonely.resources()));
    auto offline = CatalogVolume::make("/data/x.jpg", true, lonely.resources());
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->volumeUUID(), "SYSTEM-UUID"); // "/" itself can be read
}

// Starts from a mount point instead of a file. A place that cannot be read gives the root volume
// if it lies outside the folders of volumes, and an offline volume if it lies inside them.
TEST(CatalogVolumes, VolumeOfAMountPoint) {
    FakeVolumes fake;
    fake.add("/", named("/", "ROOT-UUID", true));
    fake.add("/Volumes/Work", named("Work", "WORK-UUID"));
    fake.unreadable = {"/Users", "/Volumes/Gone", "/Volumes/Data@snap-2024", "/home"};
    fake.unreadableExactly = {"/Volumes"};
    auto r = fake.resources();
    EXPECT_FALSE(CatalogVolume::makeWithVolumeURL(std::nullopt, r));
    EXPECT_FALSE(CatalogVolume::makeWithVolumeURL(fs::path("/Volumes"), r));
    EXPECT_EQ(CatalogVolume::makeWithVolumeURL(fs::path("/Volumes/Work"), r)->volumeUUID(), "WORK-UUID");
    EXPECT_EQ(CatalogVolume::makeWithVolumeURL(fs::path("/Users"), r)->volumeUUID(), "ROOT-UUID");
    EXPECT_EQ(CatalogVolume::makeWithVolumeURL(fs::path("/home/a/b"), r)->volumeUUID(), "ROOT-UUID");
    // Also inside "/Volumes" and unreadable, yet it yields no offline volume as "/Volumes/Gone"
    // does: snapshots are left out.
    EXPECT_FALSE(CatalogVolume::makeWithVolumeURL(fs::path("/Volumes/Data@snap-2024/x"), r));
    auto gone = CatalogVolume::makeWithPath("/Volumes/Gone/Photos", r);
    ASSERT_TRUE(gone);
    // The path is cut back to the mount point; "Photos" is not part of the volume's address.
    EXPECT_EQ(gone->volumeURL(), "/Volumes/Gone");
    EXPECT_FALSE(gone->isOnline());
}

// The root volume is returned even when it cannot be read, and is then still called online. This
// differs from make(), which in that situation uses "/" as the name, hashes "/" and reports the
// volume offline.
TEST(CatalogVolumes, RootVolumeFallsBackToNoName) {
    FakeVolumes none;
    none.unreadable = {"/"};
    auto root = CatalogVolume::rootVolume(none.resources());
    EXPECT_EQ(root.name(), "NoName");
    EXPECT_EQ(root.localizedName(), "NoName");
    EXPECT_EQ(root.volumeURL(), "/");
    EXPECT_TRUE(root.isOnline());
    EXPECT_EQ(root.volumeUUID(), CatalogVolume::substituteIdentifier("NoName"));
}

TEST(CatalogVolumes, OfflineRecords) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> device;
        const char* volumeURL;
        const char* shownName;
    };
    // A record has no path of its own, so its place is worked out from name and device. Without a
    // name it is "/"; with one it is "/Volumes/Card", unless the device is "disk0s2", which means
    // the root. The device's case matters, as "Disk0s2" shows.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "/", "NoName"},
        {"Card", std::nullopt, "/Volumes/Card", "Card"},
        {"Card", "disk0s2", "/", "Card"},
        {"Card", "Disk0s2", "/Volumes/Card", "Card"},
    };
    for (const auto& c : cases) {
        CatalogVolume volume("UUID-1", c.name, c.device);
        EXPECT_EQ(volume.volumeURL(), c.volumeURL);
        EXPECT_EQ(volume.name(), c.shownName);
        EXPECT_EQ(volume.volumeUUID(), "UUID-1");
        // Nothing is looked up for such a record: it starts out online, with "/" as its original
        // file.
        EXPECT_TRUE(volume.isOnline());
        EXPECT_EQ(volume.originalFileURL(), "/");
    }
}

// One matching property is enough. The relation is therefore not transitive: sameUUID and sameURL
// both equal a, but share neither address nor identifier with each other. Code that groups volumes
// by equality can depend on their order.
TEST(CatalogVolumes, EqualByMountPointOrUUID) {
    CatalogVolume a("/Volumes/A", "A", "A", "U1", true, "/Volumes/A");
    CatalogVolume sameUUID("/media/u/A", "A", "A", "U1", true, "/media/u/A");
    CatalogVolume sameURL("/Volumes/A", "A", "A", "U2", true, "/Volumes/A");
    CatalogVolume other("/Volumes/B", "B", "B", "U3", true, "/Volumes/B");
    EXPECT_EQ(a, sameUUID);
    EXPECT_EQ(a, sameURL);
    EXPECT_NE(a, other);
    EXPECT_EQ(a.description(), "[CatalogVolume: A  UUID:U1 url:/Volumes/A]");
}

TEST(CatalogVolumes, ContainsAsksForTheVolumeOfTheURL) {
    FakeVolumes fake;
    fake.add("/", named("/", "ROOT-UUID", true));
    fake.add("/mnt/Work", named("Work", "WORK-UUID"));
    auto work = *CatalogVolume::makeWithVolumeURL(fs::path("/mnt/Work"), fake.resources());
    // The file's own volume is looked up and compared; "/home/a.jpg" resolves to the root volume
    // and so is not part of Work.
    EXPECT_TRUE(work.contains("/mnt/Work/a/b.jpg", fake.resources()));
    EXPECT_FALSE(work.contains("/home/a.jpg", fake.resources()));
}

TEST(CatalogVolumes, CodingWritesAndRequiresAllSixKeys) {
    CatalogVolume volume("/Volumes/My Card", "My Card", "My Card", "U1", false,
                         "/Volumes/My Card/DCIM/a b.jpg");
    nlohmann::json coded = volume;
    // Paths are stored as file URLs with spaces escaped, while slashes stay as they are. Decoding
    // has to undo the escapes, or the path would no longer name the same folder.
    EXPECT_EQ(coded.at("_volumeURL"), "file:///Volumes/My%20Card");
    EXPECT_EQ(coded.at("_originalFileURL"), "file:///Volumes/My%20Card/DCIM/a%20b.jpg");
    EXPECT_EQ(coded.at("_isOnline"), false);
    auto decoded = coded.get<CatalogVolume>();
    EXPECT_EQ(decoded.volumeURL(), "/Volumes/My Card");
    EXPECT_EQ(decoded.originalFileURL(), "/Volumes/My Card/DCIM/a b.jpg");
    EXPECT_EQ(decoded.localizedName(), "My Card");
    EXPECT_EQ(decoded.volumeUUID(), "U1");
    EXPECT_FALSE(decoded.isOnline());
    // Removes one key at a time from a fresh copy, so each failure can be traced to that key
    // alone.
    for (const char* key :
         {"_volumeURL", "_name", "_localizedName", "_volumeUUID", "_isOnline", "_originalFileURL"}) {
        auto missing = coded;
        missing.erase(key);
        EXPECT_THROW(missing.get<CatalogVolume>(), nlohmann::json::exception) << key;
    }
    auto notAFileURL = coded;
    notAFileURL["_volumeURL"] = "https://example.com/";
    // A well-formed URL with another scheme is refused, since it cannot be turned into a local
    // path.
    EXPECT_THROW(notAFileURL.get<CatalogVolume>(), nlohmann::json::exception);
}

// A root volume may also be addressed through "/Volumes" and its name. That prefix is removed only
// when the volume sits at "/" and the name matches, so "/Volumes/X/Users/a" becomes "/Users/a"
// while "/Volumes/Y/a" stays. The bare prefix becomes "/", not an empty path.
TEST(CatalogVolumes, NormalizedPaths) {
    struct Case {
        const char* volumeURL;
        const char* name;
        const char* original;
        const char* normalized;
    };
    const std::vector<Case> cases{
        {"/", "X", "/Volumes/X/Users/a", "/Users/a"},
        {"/", "X", "/Volumes/X", "/"},
        {"/", "X", "/home/a", "/home/a"},
        {"/", "X", "/Volumes/Y/a", "/Volumes/Y/a"},
        {"/Volumes/X", "X", "/Volumes/X/Users/a", "/Volumes/X/Users/a"},
    };
    for (const auto& c : cases) {
        CatalogVolume volume(c.volumeURL, c.name, c.name, "U", true, c.original);
        EXPECT_EQ(volume.normalizedOriginalPath(), c.normalized) << c.original;
    }
    FakeVolumes fake;
    fake.add("/", named("X", "ROOT-UUID", true));
    EXPECT_EQ(CatalogVolume::normalizedPath("relative/x", fake.resources()), "relative/x");
    // The static form has no volume to start from and takes the name X from the root volume's
    // values.
    EXPECT_EQ(CatalogVolume::normalizedPath("/Volumes/X/Users/a", fake.resources()), "/Users/a");
}

// "Volume.Internal" takes precedence over the read-only and read-write texts, as the first row
// shows. A missing value is not treated as false: the third row leaves the last field open and
// gets "Read-Write", whereas the sixth sets it to false and counts as internal. If nothing
// decides, there is no text.
TEST(CatalogVolumes, StatusDescription) {
    struct Case {
        std::optional<VolumeStatusValues> status;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {VolumeStatusValues{true, false, false}, "Volume.Internal"},
        {VolumeStatusValues{false, true, true}, "Read-Only"},
        {VolumeStatusValues{std::nullopt, false, std::nullopt}, "Read-Write"},
        {VolumeStatusValues{std::nullopt, std::nullopt, true}, std::nullopt},
        {VolumeStatusValues{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {VolumeStatusValues{false, std::nullopt, false}, "Volume.Internal"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeVolumes fake;
        fake.add("/mnt/V", named("V", "U"), std::nullopt, c.status);
        CatalogVolume volume("/mnt/V", "V", "V", "U", true, "/mnt/V");
        EXPECT_EQ(volume.statusDescription(fake.resources()), c.text);
    }
    CatalogVolume offline("/mnt/V", "V", "V", "U", false, "/mnt/V");
    // An offline volume has a fixed answer, even with an empty table that knows no mounts.
    EXPECT_EQ(offline.statusDescription(FakeVolumes().resources()), "Unknown (offline)");
}

// Runs against the real mounts, so it checks only what holds on any machine. The identifier may be
// a real one or the substitute, but it must not be empty.
TEST(CatalogVolumes, ThisMachinesRootVolumeIsOnline) {
    const auto& root = CatalogVolume::rootVolume();
    EXPECT_EQ(root.volumeURL(), "/");
    EXPECT_TRUE(root.isOnline());
    QuilloTest::TempDir dir("catalogkit-volume");
    auto volume = CatalogVolume::make(dir.path(), false);
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->isOnline());
    EXPECT_FALSE(volume->volumeUUID().empty());
}
