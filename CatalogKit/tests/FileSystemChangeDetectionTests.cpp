#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderChangeDetection.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FileSystemTestTree.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

using CatalogKitTest::Scan;

struct Catalog {
    Scan scan;
    std::optional<FinderCatalogIntegrity> snapshot;
    FinderScanState state;
    FinderChangeComparison comparison{state};

    Catalog(const fs::path& root, Scan current, std::optional<FinderCatalogIntegrity> previous)
        : scan(std::move(current)), snapshot(std::move(previous)) {
        state.rootUrl = root;
        state.catalogName = root.filename().string();
        state.integrity = &*scan.integrity;
        state.snapshot = &snapshot;
        state.filesUrls = &scan.files;
        state.foldersUrls = &scan.folders;
        state.readFolders = &scan.readFolders;
        state.sideCarsByMediaPath = &scan.sideCars;
        state.isSideCarExtension = [](const std::string& ext) { return ext == "xmp"; };
    }
};

void touch(const fs::path& file, duration<double> by) {
    fs::last_write_time(file, fs::last_write_time(file) + duration_cast<fs::file_time_type::duration>(by));
}

std::string uuidOf(const FinderCatalogIntegrity& record, const fs::path& url) { return record.file(url)->uuid; }

} // namespace

TEST(FileSystemChangeDetection, ReferenceDateStaysWithinTheSnapshotAndTheScan) {
    QuilloTest::TempDir dir;
    const auto ten = Platform::Date(hours(10));
    Scan current(dir.path(), {}, std::nullopt, ten + hours(2));
    Scan old(dir.path(), {}, std::nullopt, ten);
    Catalog catalog(dir.path(), current, old.integrity);
    const std::vector<std::pair<Platform::Date, Platform::Date>> table{
        {ten + hours(1) + milliseconds(700), ten + hours(1) + milliseconds(700)},
        {ten - milliseconds(500), ten - milliseconds(500)},
        {ten - hours(1), ten - seconds(1)},
        {ten + hours(3), ten + hours(2) + seconds(1)},
    };
    for (const auto& [from, expected] : table)
        EXPECT_EQ(catalog.comparison.referenceDate(from), expected);

    // A snapshot after the scan: the argument is kept.
    catalog.snapshot->snapshotDate = ten + hours(2) + milliseconds(2500);
    CatalogKitTest::CatalogKitLogCapture log;
    EXPECT_EQ(catalog.comparison.referenceDate(ten), ten);
    catalog.snapshot->snapshotDate = ten + hours(2) + milliseconds(1500);
    EXPECT_EQ(catalog.comparison.referenceDate(ten), ten + hours(2) + milliseconds(500));

    Catalog fresh(dir.path(), current, std::nullopt);
    EXPECT_EQ(fresh.comparison.referenceDate(ten - hours(5)), ten - hours(5));
}

TEST(FileSystemChangeDetection, NeedsSyncFollowsTheTree) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("2024/b.jpg", "b");
    const Scan first(dir.path());
    {
        CatalogKitTest::CatalogKitLogCapture log;
        Catalog none(dir.path(), first, std::nullopt);
        EXPECT_TRUE(none.comparison.needsSync(Platform::now()).needsSync);
        EXPECT_TRUE(log.contains("[NeedsSync] empty snapshot => true"));
        EXPECT_FALSE(none.comparison.deletedMasters({}));
        EXPECT_EQ(none.comparison.addedMasters({})->size(), 2u);
    }
    EXPECT_FALSE(Catalog(dir.path(), Scan(dir.path(), {}, first.integrity), first.integrity)
                     .comparison.needsSync({}).needsSync);

    touch(dir / "a.jpg", milliseconds(500));
    EXPECT_FALSE(Catalog(dir.path(), Scan(dir.path(), {}, first.integrity), first.integrity)
                     .comparison.hasModifiedFiles({}));
    touch(dir / "a.jpg", milliseconds(600));
    EXPECT_TRUE(Catalog(dir.path(), Scan(dir.path(), {}, first.integrity), first.integrity)
                    .comparison.needsSync({}).needsSync);

    const Scan second(dir.path(), {}, first.integrity);
    fs::rename(dir / "2024/b.jpg", dir / "2024/c.jpg");
    CatalogKitTest::CatalogKitLogCapture log;
    Catalog renamed(dir.path(), Scan(dir.path(), {}, second.integrity), second.integrity);
    EXPECT_TRUE(renamed.comparison.hasStructuralModifications());
    EXPECT_TRUE(renamed.comparison.needsSync({}).needsSync);
    EXPECT_TRUE(log.contains("[NeedsSync] has structural modification => true"));
}

TEST(FileSystemChangeDetection, AddedAndDeletedMastersAndAlbums) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("old/b.jpg", "b");
    dir.write("notes.txt", "t");
    const Scan before(dir.path());
    const auto bUuid = uuidOf(*before.integrity, dir / "old/b.jpg");
    const auto oldFolder = before.integrity->folder(dir / "old")->uuid;

    // Made before the removal, so no inode of the old folder is handed on.
    dir.write("new/c.jpg", "c");
    dir.write("d.txt", "t");
    fs::remove_all(dir / "old");
    Catalog catalog(dir.path(), Scan(dir.path(), {}, before.integrity), before.integrity);
    const auto cUuid = uuidOf(*catalog.scan.integrity, dir / "new/c.jpg");
    EXPECT_EQ(*catalog.comparison.addedMasters({}), (std::set<std::string>{cUuid}));
    EXPECT_EQ(catalog.comparison.deletedMasters({})->uuids, (std::set<std::string>{bUuid}));
    EXPECT_EQ(catalog.comparison.deletedAlbums({})->uuids, (std::set<std::string>{oldFolder}));
    EXPECT_EQ(catalog.comparison.addedAlbums({})->uuids,
              (std::set<std::string>{catalog.scan.integrity->folder(dir / "new")->uuid}));
    // One folder gone and one new keeps the count: the album sets above tell.
    EXPECT_FALSE(catalog.comparison.hasModifiedStructure(Platform::now() + hours(1)));

    dir.write("more/e.jpg", "e");
    Catalog grown(dir.path(), Scan(dir.path(), {}, catalog.scan.integrity), catalog.scan.integrity);
    EXPECT_TRUE(grown.comparison.hasModifiedStructure({}));
}

TEST(FileSystemChangeDetection, AFolderThatCouldNotBeReadYieldsNoDeletions) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("locked/b.jpg", "b");
    dir.write("locked/deeper/c.jpg", "c");
    dir.write("mount/d.jpg", "d");
    const Scan before(dir.path());

    fs::remove(dir / "a.jpg");
    // "locked" fails to list; "mount" is an offline mount point: present, not read.
    Catalog catalog(dir.path(), Scan(dir.path(), {dir / "locked", dir / "mount"}, before.integrity),
                    before.integrity);
    EXPECT_EQ(catalog.comparison.deletedMasters({})->uuids,
              (std::set<std::string>{uuidOf(*before.integrity, dir / "a.jpg")}));
    EXPECT_TRUE(catalog.comparison.deletedAlbums({})->uuids.empty());

    // Nothing read at all (the root failed): nothing is deleted.
    Catalog unreadRoot(dir.path(), Scan(dir.path(), {dir.path()}, before.integrity), before.integrity);
    EXPECT_TRUE(unreadRoot.comparison.deletedMasters({})->uuids.empty());
}

TEST(FileSystemChangeDetection, AnOfflineNestedMountYieldsNoDeletions) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("card/d.jpg", "d");
    // The snapshot saw "card" on another device, as a mounted card is.
    auto json = nlohmann::json::parse(Scan(dir.path()).integrity->encodeIntegrityJSON());
    std::string cardNode;
    for (auto& folder : json["folders"])
        if (folder["name"] == "card") {
            cardNode = folder["nodeUuid"].get<std::string>();
            folder["nodeUuid"] = "4242:" + cardNode;
        }
    for (auto& file : json["files"])
        if (file["parentNodeUuid"] == cardNode)
            file["parentNodeUuid"] = "4242:" + cardNode;
    const auto snapshot = FinderCatalogIntegrity::decodeIntegrityJSON(json.dump());

    // Now the card is out: its mount point is an empty folder of the root's device.
    fs::remove(dir / "card/d.jpg");
    Catalog catalog(dir.path(), Scan(dir.path(), {}, snapshot), snapshot);
    EXPECT_TRUE(catalog.comparison.deletedMasters({})->uuids.empty());
}

TEST(FileSystemChangeDetection, EditedAddedOrRemovedSidecarsModifyTheirMaster) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("a.xmp", "<x/>");
    dir.write("b.jpg", "b");
    dir.write("c.jpg", "c");
    dir.write("c.xmp", "<x/>");
    const Scan before(dir.path());
    touch(dir / "a.xmp", seconds(5));
    dir.write("b.xmp", "<x/>");
    fs::remove(dir / "c.xmp");
    Catalog catalog(dir.path(), Scan(dir.path(), {}, before.integrity), before.integrity);
    const auto& now = *catalog.scan.integrity;
    EXPECT_EQ(*catalog.comparison.mastersWithModifiedVersions({}),
              (std::set<std::string>{uuidOf(now, dir / "a.jpg"), uuidOf(now, dir / "b.jpg"),
                                     uuidOf(now, dir / "c.jpg")}));

    Catalog unchanged(dir.path(), Scan(dir.path(), {}, catalog.scan.integrity), catalog.scan.integrity);
    EXPECT_TRUE(unchanged.comparison.mastersWithModifiedVersions({})->empty());
    EXPECT_TRUE(unchanged.comparison.mastersWithMetadataChanges({})->empty());
}

TEST(FileSystemChangeDetection, ARenamedFolderChangesTheMetadataOfItsFiles) {
    QuilloTest::TempDir dir;
    dir.write("trip/a.jpg", "a");
    dir.write("b.jpg", "b");
    const Scan before(dir.path());
    fs::rename(dir / "trip", dir / "holiday");
    Catalog catalog(dir.path(), Scan(dir.path(), {}, before.integrity), before.integrity);

    EXPECT_EQ(*catalog.comparison.mastersWithMetadataChanges({}),
              (std::set<std::string>{uuidOf(*catalog.scan.integrity, dir / "holiday/a.jpg")}));
}
