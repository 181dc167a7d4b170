/*
 * Checks how AnnouncedWriteReconciler keeps finderFile rows in step with sidecar files on disk.
 * integrityInformation reads the identity of a file, recordIntegrity adds a row for a sidecar that
 * has none yet, and recordRead copies the dates of a file into the row it already has. The tests
 * write real files into a temporary folder, seed rows where they need them, call the reconciler
 * and read the table back in id order. Rows are tied to their folder by the node identity read
 * from disk, so a seeded row matches only when its parent is that identity.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CorePersistence/RecordLayer.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/Source/FinderFile.h"
#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using CorePersistence::arguments;
using Persistence::FinderFile;

namespace {

// Dates are stored rounded to the millisecond.
bool sameStoredDate(Platform::Date stored, Platform::Date onDisk) {
    // A file time can be finer than the stored one, so plain equality would fail. A difference of
    // exactly 1 ms still passes.
    return std::chrono::abs(stored - onDisk) <= std::chrono::milliseconds(1);
}

// Whole seconds survive the rounding to milliseconds, so tests can compare this date with
// EXPECT_EQ to show that a field was left alone.
const Platform::Date old = Platform::Date(std::chrono::seconds(1'000'000'000));

class SidecarIntegrityFixture : public ::testing::Test {
protected:
    // The source row names volume 1, so the volume goes in first. The uuid 'S1' joins the rest: it
    // is the source's internalUuid, the uuid of the integrity row and the catalogIntegrityUuid of
    // each row added below.
    void SetUp() override {
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', "
                    "'file:///', 2, 0)");
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (1, 'Trips', 1, ?, 5, 1, 'S1', 'S1', 0)",
                    arguments("file://" + dir.path().string() + "/"));
        app.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES ('S1', "
                    "'2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000')");
        // This object is filled by hand, not fetched, so it must stay in line with the source row
        // inserted above. The name also appears in the log lines the error test expects.
        source.name = "Trips";
        source.type = Persistence::SourceType::Finder;
        source.setInternalUuid("S1");
        source.url = "file://" + dir.path().string() + "/";
    }

    // Dereferences the result without a check, which holds as long as the temporary folder exists.
    std::string folderNode() const { return CatalogKit::readNodeIdentity(dir.path())->nodeUuid; }

    // The uuid is fresh for each row, so several rows can share a name and a parent. The default
    // node is not that of a real file, which lets a test see whether the reconciler replaced it.
    void addRow(const std::string& name, const std::string& parent, FinderFile::FileStatus status,
                const std::string& nodeUuid = "N-OLD") {
        FinderFile row;
        row.uuid = Platform::UUID().uuidString();
        row.nodeUuid = nodeUuid;
        row.parentNodeUuid = parent;
        row.catalogIntegrityUuid = "S1";
        row.name = name;
        row.status = status;
        row.creationDate = row.attributeModificationDate = row.contentModificationDate = old;
        app.write([&](CorePersistence::Database& db) { CorePersistence::insert(db, row); });
    }

    // Ordering by id gives insertion order, and the tests rely on it when they index the result.
    std::vector<FinderFile> rows() {
        return app.read([](CorePersistence::Database& db) {
            return CorePersistence::fetchAll<FinderFile>(db, "ORDER BY \"id\"");
        });
    }

    QuilloTest::TempDir dir{"sidecar-integrity"};
    SourceIngestionTests::MigratedAppDatabase app;
    QuilloTest::RecordingLogger log{"integrity"};
    Persistence::Source source;
    // Built from app and log, so it has to be declared after them. The calls tested here need only
    // the repository and the logger, so the other collaborators can be null.
    AnnouncedWriteReconciler reconciler{nullptr, std::make_shared<SourceSyncRepository>(app.connection), nullptr,
                                        nullptr, log.logger()};
};

} // namespace

TEST_F(SidecarIntegrityFixture, IntegrityInformationOfAFileAndItsFolder) {
    const auto path = dir.write("IMG_1.xmp", "<x/>");
    auto information = reconciler.integrityInformation(path.string());
    ASSERT_TRUE(information);
    EXPECT_EQ(information->name, "IMG_1.xmp");
    EXPECT_EQ(information->nodeUuid, CatalogKit::readNodeIdentity(path)->nodeUuid);
    EXPECT_EQ(information->parentNodeUuid, folderNode());
    EXPECT_EQ(information->contentModificationDate, CatalogKit::readNodeIdentity(path)->contentModificationDate);
    // A missing file gives an empty result, not an exception.
    EXPECT_FALSE(reconciler.integrityInformation(dir.file("gone.xmp")));
}

TEST_F(SidecarIntegrityFixture, NewSidecarsGetOneActiveRowEach) {
    const auto a = dir.write("a.xmp", "1").string();
    const auto b = dir.write("b.xmp", "22").string();
    // Shares name and folder with the real b.xmp but not its node, so finding it again must not
    // depend on the node.
    addRow("b.xmp", folderNode(), FinderFile::FileStatus::active);

    // Known, new and missing paths are mixed: the known one and the missing one must not keep
    // a.xmp from getting its row, and neither leaves a log line. An empty list changes nothing.
    reconciler.recordIntegrity({b, a, dir.file("gone.xmp")}, source);
    reconciler.recordIntegrity({}, source);
    auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    // The existing row stays as it was, though its dates differ from the file's.
    EXPECT_EQ(all[0].name, "b.xmp");
    EXPECT_EQ(all[0].contentModificationDate, old);
    EXPECT_EQ(all[0].nodeUuid, "N-OLD");
    const auto& added = all[1];
    const auto identity = CatalogKit::readNodeIdentity(a);
    EXPECT_EQ(added.name, "a.xmp");
    EXPECT_EQ(added.catalogIntegrityUuid, "S1");
    EXPECT_EQ(added.nodeUuid, identity->nodeUuid);
    EXPECT_EQ(added.parentNodeUuid, folderNode());
    EXPECT_EQ(added.type, FinderFile::FileType::file);
    EXPECT_EQ(added.status, FinderFile::FileStatus::active);
    EXPECT_TRUE(sameStoredDate(added.contentModificationDate, identity->contentModificationDate));
    EXPECT_TRUE(sameStoredDate(added.creationDate, identity->creationDate));
    EXPECT_TRUE(log.linesContaining("[ZelmoLink]").empty());

    // Recorded again: nothing more.
    reconciler.recordIntegrity({a}, source);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(SidecarIntegrityFixture, ConcurrentRecordingsOfOneSidecarInsertOneRow) {
    // The threads capture this string and the reconciler by reference, so they must be joined
    // before the test returns.
    const auto a = dir.write("a.xmp", "1").string();
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] { reconciler.recordIntegrity({a}, source); });
    for (auto& t : threads)
        t.join();
    // If looking up the row and inserting it were separate steps, two threads could both find
    // nothing and both insert.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(SidecarIntegrityFixture, ReadSidecarsTakeTheFilesDatesOnly) {
    const auto sidecar = dir.write("IMG_1.xmp", "<x/>").string();
    const auto media = dir.write("IMG_1.jpg", "jpeg").string();
    const auto parent = folderNode();
    // Only this first row fits in name, folder and status. The next three each miss on one point:
    // another folder, deleted status, and a media file instead of a sidecar.
    addRow("IMG_1.xmp", parent, FinderFile::FileStatus::active);
    addRow("IMG_1.xmp", "OTHER-FOLDER", FinderFile::FileStatus::active);
    addRow("IMG_1.xmp", parent, FinderFile::FileStatus::deleted);
    addRow("IMG_1.jpg", parent, FinderFile::FileStatus::active);

    // The media file has an active row of its own, yet passing its path must not touch that row.
    // The missing file and the folder itself are passed over without a log line.
    reconciler.recordRead({media, sidecar, dir.file("gone.xmp"), dir.path().string()}, source);
    const auto identity = CatalogKit::readNodeIdentity(sidecar);
    auto all = rows();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(sameStoredDate(all[0].contentModificationDate, identity->contentModificationDate));
    EXPECT_TRUE(sameStoredDate(all[0].attributeModificationDate, identity->attributeModificationDate));
    // Only the two modification dates follow the file; creation date and node keep their seeded
    // values.
    EXPECT_EQ(all[0].creationDate, old);
    EXPECT_EQ(all[0].nodeUuid, "N-OLD");
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i].contentModificationDate, old) << all[i].name << " " << i;
    EXPECT_TRUE(log.linesContaining("[ZelmoLink]").empty());
}

TEST_F(SidecarIntegrityFixture, DatabaseErrorsAreLoggedPerPathAndTheLoopGoesOn) {
    const auto a = dir.write("a.xmp", "1").string();
    const auto b = dir.write("b.xmp", "2").string();
    // Makes statements on finderFile fail while the connection stays open, so both calls below
    // meet a database error.
    app.execute("ALTER TABLE finderFile RENAME TO finderFileAway");
    reconciler.recordIntegrity({a, b}, source);
    reconciler.recordRead({a}, source);
    auto lines = log.linesContaining("[ZelmoLink] 'Trips': cannot record the sidecar ");
    // One line for each path shows that the failure on the first did not end the loop, and that no
    // exception reached the caller.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(a + ": "), std::string::npos);
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': cannot record the read of " + a + ": ").size(), 1u);
}
