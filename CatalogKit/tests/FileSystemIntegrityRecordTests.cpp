#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "CatalogKit/Catalogs/FileSystem/IntegrityFiles.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::milliseconds;

namespace {

const Platform::Date t0 = Platform::Date(seconds(1'700'000'000));

FinderFile node(const std::string& name, const std::string& nodeUuid, std::optional<std::string> parent,
                FinderFile::FileType type = FinderFile::FileType::file) {
    return FinderFile::make(name, type, t0, t0, t0, nodeUuid, std::move(parent));
}

FinderCatalogIntegrity sampleRecord() {
    FinderCatalogIntegrity record(node("Photos", "1", std::nullopt, FinderFile::FileType::folder), "/data/Photos", t0,
                                  t0);
    record.addFolder(node("2024", "2", "1", FinderFile::FileType::folder));
    record.addFolder(node("May", "3", "2", FinderFile::FileType::folder));
    record.addFile(node("a.jpg", "10", "1"));
    record.addFile(node("b.CR2", "11", "3"));
    record.addFile(node("b.xmp", "12", "3"));
    return record;
}

} // namespace

TEST(FileSystemIntegrityRecord, PathsAndLookups) {
    const auto record = sampleRecord();
    EXPECT_EQ(record.relativePath(record.files()[1]), "2024/May/b.CR2");
    EXPECT_EQ(*record.url(record.files()[0]), fs::path("/data/Photos/a.jpg"));
    EXPECT_FALSE(record.url(node("x.jpg", "99", "unknown")));
    EXPECT_EQ(record.folder(fs::path("/data/Photos"))->nodeUuid, "1");
    EXPECT_EQ(record.folder(fs::path("/data/Photos/2024/May"))->nodeUuid, "3");
    EXPECT_EQ(record.file(fs::path("/data/Photos/2024/May/b.xmp"))->nodeUuid, "12");
    EXPECT_FALSE(record.file(fs::path("/data/Other/a.jpg")));
    EXPECT_FALSE(record.file(fs::path("/data/Photos2/a.jpg")));
    EXPECT_EQ(record.mediaFileUuids().size(), 2u);
    EXPECT_EQ(record.folderUuids().size(), 2u);

    auto probe = node("b.CR2", "11", "3");
    EXPECT_EQ(record.fileMatching(probe)->uuid, record.files()[1].uuid);
    probe.contentModificationDate = t0 + seconds(1);
    EXPECT_FALSE(record.fileMatching(probe));
    auto renamedIdentity = node("b.CR2", "77", "3");
    EXPECT_EQ(record.fileMatching(renamedIdentity, std::nullopt)->nodeUuid, "11");
}

TEST(FileSystemIntegrityRecord, JSONRoundTripAndOlderLayouts) {
    const auto record = sampleRecord();
    const auto text = record.encodeIntegrityJSON();
    const auto decoded = FinderCatalogIntegrity::decodeIntegrityJSON(text);
    EXPECT_EQ(decoded, record);
    EXPECT_EQ(decoded.fileIndexByRelativePath(), record.fileIndexByRelativePath());
    EXPECT_EQ(decoded.folderNodeUuidByPath(), record.folderNodeUuidByPath());
    EXPECT_EQ(decoded.rootFolder.catalogIntegrityUuid, decoded.rootFolder.uuid);
    EXPECT_EQ(nlohmann::json::parse(text).at("snapshotDate"), "2023-11-14T22:13:20Z");

    auto j = nlohmann::json::parse(text);
    j.erase("rootFolderUrl");
    j["rootFolderPath"] = "/data/./Photos";
    j.erase("version");
    auto& first = j["files"][0];
    for (const char* key : {"creationDate", "attributeModificationDate", "contentModificationDate", "uuid", "type",
                            "status", "catalogIntegrityUuid"})
        first.erase(key);
    first["fileModificationDate"] = "2020-01-02T03:04:05Z";
    const auto older = FinderCatalogIntegrity::decodeIntegrityJSON(j.dump());
    EXPECT_EQ(older.rootFolderUrl, fs::path("/data/Photos"));
    EXPECT_EQ(older.version, FinderCatalogIntegrity::SchemaVersion::unknown);
    EXPECT_EQ(older.files()[0].creationDate, *integrityDateFromText("2020-01-02T03:04:05Z"));
    EXPECT_FALSE(older.files()[0].uuid.empty());

    const std::vector<std::function<void(nlohmann::json&)>> damages{
        [](nlohmann::json& r) { r["files"][0].erase("id"); },
        [](nlohmann::json& r) { r["files"][0].erase("creationDate"); },
        [](nlohmann::json& r) { r["version"] = 7; },
        [](nlohmann::json& r) { r["folders"][0]["status"] = 3; },
        [](nlohmann::json& r) { r["snapshotDate"] = "yesterday"; },
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        auto damaged = nlohmann::json::parse(text);
        damages[i](damaged);
        EXPECT_ANY_THROW(FinderCatalogIntegrity::decodeIntegrityJSON(damaged.dump())) << i;
    }
}

TEST(FileSystemIntegrityRecord, StoredThroughTheIntegrityFiles) {
    QuilloTest::TempDir dir;
    IntegrityFileParser<FinderCatalogIntegrity> parser("/data/Photos", dir / "ABC");
    auto record = sampleRecord();
    record.snapshotDate = t0 + milliseconds(700);
    parser.write(record, IntegrityFiles::integrityFile);
    const auto read = parser.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, record);
    // Fractions of a second are not kept.
    EXPECT_EQ(read->snapshotDate, t0);
    dir.write("ABC/tavik-integrity.json", "{\"snapshotDate\": 3}");
    EXPECT_THROW(parser.read(), IntegrityFileError);
}

TEST(FileSystemIntegrityRecord, NodeIdentityAndChanges) {
    auto stored = node("a.jpg", "5", "1");
    struct Case {
        double gapSeconds;
        bool reusable;
        bool same;
    };
    const std::vector<Case> table{
        {0, true, true},          {3 * 3600 + 0.4, true, true}, {3 * 3600 + 1.2, true, false},
        {14 * 3600, true, true},  {14 * 3600 + 900, true, false}, {3 * 3600 + 1.2, false, true},
        {-2 * 3600 - 0.5, true, true},
    };
    for (const auto& c : table) {
        auto probe = stored;
        probe.creationDate = t0 + std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(c.gapSeconds));
        probe.nodeUuidCanBeReused = c.reusable;
        EXPECT_EQ(probe.isSameNode(stored), c.same) << c.gapSeconds << " " << c.reusable;
    }
    auto other = stored;
    other.nodeUuid = "6";
    EXPECT_FALSE(other.isSameNode(stored));

    auto moved = stored;
    moved.contentModificationDate = t0 + milliseconds(900);
    EXPECT_FALSE(moved.hasChanged(stored));
    moved.contentModificationDate = t0 + seconds(1);
    EXPECT_TRUE(moved.hasChanged(stored));
    auto reparented = stored;
    reparented.parentNodeUuid.reset();
    EXPECT_TRUE(reparented.hasChanged(stored));
    EXPECT_FALSE(stored.hasChanged(t0 + seconds(5), stored));
    EXPECT_TRUE(stored.hasChanged(t0 - seconds(1), stored));
    EXPECT_TRUE(stored.hasChanged(t0, std::nullopt));
}

TEST(FileSystemIntegrityRecord, IdentityOnDiskSurvivesMissingBirthTimeAndChangesWithACopy) {
    QuilloTest::TempDir dir;
    const auto original = dir.write("tree/a.jpg", "jpeg");
    const auto first = readNodeIdentity(original);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->nodeUuid.empty());
    EXPECT_FALSE(first->isDirectory);
    fs::copy(dir / "tree", dir / "copy", fs::copy_options::recursive);
    const auto copied = readNodeIdentity(dir / "copy/a.jpg");
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->nodeUuid, first->nodeUuid);
    // The same device as the root keeps the plain inode text.
    EXPECT_EQ(readNodeIdentity(original, first->device)->nodeUuid, first->nodeUuid);
    EXPECT_EQ(readNodeIdentity(original, "not-this-device")->nodeUuid, first->device + ":" + first->nodeUuid);
    EXPECT_TRUE(readNodeIdentity(dir / "tree")->isDirectory);
    EXPECT_FALSE(readNodeIdentity(dir / "missing.jpg"));

    for (const char* kind : {"ext4", "xfs", "btrfs", "exfat", "msdos", "vfat"})
        EXPECT_TRUE(nodeUuidsCanBeReused(kind)) << kind;
    for (const char* kind : {"tmpfs", "nfs4", "cifs", "fuse.sshfs", ""})
        EXPECT_FALSE(nodeUuidsCanBeReused(kind)) << kind;
    EXPECT_TRUE(fileSystemKind(dir.path()).has_value());
}

TEST(FileSystemIntegrityRecord, PathMatchingAcceptsTheRootAsParent) {
    const auto record = sampleRecord();
    const auto probe = node("a.jpg", "70", "1");
    EXPECT_EQ(record.fileMatching(probe, record.rootFolder)->uuid, record.files()[0].uuid);
    EXPECT_EQ(record.fileMatching(probe, std::nullopt)->uuid, record.files()[0].uuid);
    // A root whose node was handed to a new folder is no parent of the old files.
    auto reusedRoot = record.rootFolder;
    reusedRoot.nodeUuidCanBeReused = true;
    reusedRoot.creationDate += std::chrono::minutes(37);
    EXPECT_FALSE(record.fileMatching(probe, reusedRoot));
    EXPECT_EQ(record.fileMatching(node("b.CR2", "71", "3"), record.folders()[1])->nodeUuid, "11");
}

TEST(FileSystemIntegrityRecord, UpdatingAFileInPlaceKeepsItsUuidAndMovesItsNode) {
    auto record = sampleRecord();
    const auto uuid = record.files()[1].uuid;
    auto fresh = node("b.CR2", "90", "3");
    fresh.contentModificationDate = t0 + seconds(30);
    ASSERT_TRUE(record.updateFile("/data/Photos/2024/May/b.CR2", fresh));
    const auto updated = record.file(fs::path("/data/Photos/2024/May/b.CR2"));
    EXPECT_EQ(updated->uuid, uuid);
    EXPECT_EQ(updated->nodeUuid, "90");
    EXPECT_EQ(updated->contentModificationDate, t0 + seconds(30));
    EXPECT_FALSE(record.filesIndicesByNodeUuid().contains("11"));
    EXPECT_EQ(record.filesIndicesByNodeUuid().at("90"), std::vector<std::int64_t>{1});
    EXPECT_EQ(record.fileMatching(fresh)->uuid, uuid);
    EXPECT_EQ(record.files().size(), 3u);
    EXPECT_FALSE(record.updateFile("/data/Photos/none.jpg", fresh));
    EXPECT_FALSE(record.updateFile("/elsewhere/b.CR2", fresh));
}

TEST(FileSystemIntegrityRecord, RefreshAfterOurWriteOnlyWhenTheEntryWasCurrent) {
    auto record = sampleRecord();
    const fs::path at = "/data/Photos/2024/May/b.xmp";
    auto before = node("b.xmp", "12", "3");
    auto fresh = node("b.xmp", "13", "3");
    fresh.contentModificationDate = t0 + seconds(5);

    auto outside = before;
    outside.contentModificationDate = t0 + seconds(2); // changed by someone else before our write
    EXPECT_FALSE(record.refreshFile(at, fresh, outside));
    EXPECT_EQ(record.file(at)->nodeUuid, "12");

    before.contentModificationDate = t0 + milliseconds(400); // within the file system's second
    EXPECT_TRUE(record.refreshFile(at, fresh, before));
    EXPECT_EQ(record.file(at)->nodeUuid, "13");
    EXPECT_EQ(record.file(at)->contentModificationDate, t0 + seconds(5));
    EXPECT_FALSE(record.refreshFile("/data/Photos/missing.xmp", fresh, before));
}
