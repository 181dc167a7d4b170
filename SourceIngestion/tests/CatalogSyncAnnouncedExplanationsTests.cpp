/*
 * Pins how the reconciler sorts a realtime batch of changed paths against announced writes. Each
 * test puts real files and master rows in place, announces some of those files, then passes
 * touched paths, added paths and a structural flag to explainRealtimeChanges. An empty result
 * means that the batch takes the normal way. Otherwise the explanation names the masters that need
 * a metadata refresh only, the paths that are accounted for, and whether nothing else is left in
 * the batch.
 */
#include <gtest/gtest.h>

#include "AnnouncedWriteFakes.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "FakeCatalogHelper.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

using namespace SourceIngestionTests;
namespace fs = std::filesystem;

namespace {

// Joins the googletest lifecycle with the shared rig, so test bodies reach dir, source,
// reconciler, app and log as plain members.
struct AnnouncedFiles : ::testing::Test, AnnouncedWriteRig {};

} // namespace

namespace {

struct Realtime : AnnouncedFiles {
    void SetUp() override {
        for (const char* name : {"S.jpg", "S.cr3", "S.xmp", "A.jpg", "A.xmp", "new.xmp", "stray.jpg", "x.txt"})
            dir.write(name, name);
        // S.jpg and S.cr3 share the stem S, so S.xmp belongs to two masters, while A.xmp belongs
        // to A.jpg alone. stray.jpg and x.txt exist on disk but get no master row.
        addMaster(1, "E-SJ", "S.jpg");
        addMaster(2, "E-SC", "S.cr3");
        addMaster(3, "E-A", "A.jpg");
    }
    std::string at(const char* name) const { return dir.file(name); }
};

} // namespace

TEST_F(Realtime, NothingWithoutCandidatesOrMatches) {
    announceAsIs(at("x.txt"));
    // An announcement alone is not enough: x.txt matches, but it is neither a master nor a sidecar
    // of one.
    EXPECT_FALSE(reconciler->explainRealtimeChanges(source, {at("x.txt")}, {}, false));
    // The reverse case: A.jpg is a master, but nothing announced it, so there is no match with or
    // without the structural flag.
    EXPECT_FALSE(reconciler->explainRealtimeChanges(source, {at("A.jpg")}, {}, false));
    EXPECT_FALSE(reconciler->explainRealtimeChanges(source, {at("A.jpg")}, {}, true));
}

TEST_F(Realtime, AStructuralChangeKeepsTheBatchButExplainsTheMaster) {
    announceAsIs(at("A.jpg"));
    auto explanation = reconciler->explainRealtimeChanges(source, {at("A.jpg")}, {}, true);
    ASSERT_TRUE(explanation);
    EXPECT_EQ(explanation->metadataOnlyMasterPaths, std::set<std::string>{at("A.jpg")});
    EXPECT_EQ(explanation->explainedPaths, std::set<std::string>{at("A.jpg")});
    // The structural flag only blocks the whole-batch answer. The master is still reported, so its
    // change can be handled as metadata only.
    EXPECT_FALSE(explanation->explainsWholeBatch);
    EXPECT_EQ(explanation->matches.size(), 1u);
    // The same paths without the flag are explained in full, which shows that the flag alone made
    // the difference above.
    auto whole = reconciler->explainRealtimeChanges(source, {at("A.jpg")}, {}, false);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->explainsWholeBatch);
}

TEST_F(Realtime, ASharedSidecarOfAnUnexplainedMasterStaysInTheBatch) {
    announceAsIs(at("S.xmp"));
    announceAsIs(at("S.jpg"));
    // S.cr3 is touched and not announced.
    auto explanation = reconciler->explainRealtimeChanges(source, {at("S.xmp"), at("S.cr3")}, {}, false);
    ASSERT_TRUE(explanation);
    // S.jpg can be refreshed on the strength of the announced S.xmp. S.cr3 was touched without an
    // announcement and may hold a real change.
    EXPECT_EQ(explanation->metadataOnlyMasterPaths, std::set<std::string>{at("S.jpg")});
    // S.xmp must stay in the batch because S.cr3 still needs it. Removing it as explained would
    // hide the sidecar from the normal processing of that master.
    EXPECT_TRUE(explanation->explainedPaths.empty());
    EXPECT_FALSE(explanation->explainsWholeBatch);
}

TEST_F(Realtime, StrangersAndAddedMediaAreNeverExplained) {
    announceAsIs(at("A.jpg"));
    announceAsIs(at("stray.jpg"));
    auto explanation = reconciler->explainRealtimeChanges(source, {at("A.jpg"), at("stray.jpg")}, {}, false);
    ASSERT_TRUE(explanation);
    // stray.jpg is announced too, but it has no master row, so it stays unexplained and keeps the
    // batch from being whole.
    EXPECT_EQ(explanation->metadataOnlyMasterPaths, std::set<std::string>{at("A.jpg")});
    EXPECT_EQ(explanation->explainedPaths, std::set<std::string>{at("A.jpg")});
    EXPECT_FALSE(explanation->explainsWholeBatch);

    // Media reported as added leaves the batch open as well, even though its write was announced.
    auto added = reconciler->explainRealtimeChanges(source, {at("A.jpg")}, {at("stray.jpg")}, false);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->explainsWholeBatch);
}

TEST_F(Realtime, AnnouncedSidecarsOfExplainedMastersAddedOrTouched) {
    announceAsIs(at("A.xmp"));
    auto added = reconciler->explainRealtimeChanges(source, {}, {at("A.xmp")}, false);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->metadataOnlyMasterPaths, std::set<std::string>{at("A.jpg")});
    // A sidecar from the added list is reported separately as new. The same file in the touched
    // list, below, only appears in explainedPaths.
    EXPECT_EQ(added->newSideCarPaths, std::set<std::string>{at("A.xmp")});
    EXPECT_TRUE(added->explainsWholeBatch);
    auto touched = reconciler->explainRealtimeChanges(source, {at("A.xmp")}, {}, false);
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->explainedPaths, std::set<std::string>{at("A.xmp")});
    EXPECT_TRUE(touched->newSideCarPaths.empty());
}

TEST_F(Realtime, ADatabaseFailureGoesTheNormalWay) {
    announceAsIs(at("A.xmp"));
    // Renaming the table makes the master lookup fail in the database while the announced write
    // itself remains readable.
    app.execute("ALTER TABLE master RENAME TO masterAway");
    // The failure must not escape as an exception: the caller gets no explanation, and the log
    // holds one line that says why.
    EXPECT_FALSE(reconciler->explainRealtimeChanges(source, {at("A.xmp")}, {}, false));
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': cannot match a realtime batch with announced writes, it goes "
                                  "the normal way: ")
                  .size(),
              1u);
}

TEST_F(Realtime, SidecarsRelateToTheirMastersByName) {
    // These names test the stem rule at its edges: extensions in different case, a folder that
    // begins with the same stem, and the characters % and _, which are wildcards in SQL LIKE.
    dir.write("sub/photo.jpg", "x");
    dir.write("sub/photo.JPEG", "x");
    dir.write("sub/photo.png", "x");
    dir.write("sub/photo.d/x.jpg", "x");
    dir.write("sub/100%_a.jpg", "x");
    dir.write("sub/100xxa.jpg", "x");
    addMaster(10, "P1", "sub/photo.jpg");
    addMaster(11, "P2", "sub/photo.JPEG");
    addMaster(12, "P3", "sub/photo.png");
    addMaster(13, "P4", "sub/photo.d/x.jpg");
    addMaster(14, "P5", "sub/100%_a.jpg");
    addMaster(15, "P6", "sub/100xxa.jpg");
    // The _jpg suffix names the extension of the master, whereas photo.xmp carries the bare stem
    // and so covers photo.jpg, photo.JPEG and photo.png.
    const auto jpgSideCar = dir.write("sub/photo_jpg.xmp", "x").string();
    const auto plainSideCar = dir.write("sub/photo.xmp", "x").string();
    const auto literal = dir.write("sub/100%_a.xmp", "x").string();
    for (const auto& p : {jpgSideCar, plainSideCar, literal})
        announceAsIs(p);
    auto explanation =
        reconciler->explainRealtimeChanges(source, {jpgSideCar, plainSideCar, literal}, {}, false);
    ASSERT_TRUE(explanation);
    // photo.d/x.jpg is left out because it lies in another folder. 100xxa.jpg is left out because
    // % and _ count literally; as LIKE wildcards, 100%_a would also match 100xxa.
    EXPECT_EQ(explanation->metadataOnlyMasterPaths,
              (std::set<std::string>{dir.file("sub/photo.jpg"), dir.file("sub/photo.JPEG"),
                                     dir.file("sub/photo.png"), dir.file("sub/100%_a.jpg")}));
}
