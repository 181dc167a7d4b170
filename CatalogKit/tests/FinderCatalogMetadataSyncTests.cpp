/*
 * Writes ratings through writeMetadata and checks both the file on disk and the integrity snapshot
 * the reader keeps of the tree. The snapshot tests start from a stored state held in a
 * MemoryRepository. A write to a sidecar that still matched the snapshot moves the snapshot on,
 * and didEndBatchOfUpdate then stores it; a sidecar changed by someone else beforehand keeps its
 * old entry. The other tests check which files must stay untouched and which sidecar is found.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using K = SideCarMetadata;
namespace fs = std::filesystem;

namespace {

// The acme property stands for data the reader does not know. Finding "keep me" after a write
// shows that the packet was edited and not built anew.
const std::string xmpPacket = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:acme="http://example.com/acme/1.0/">
   <xmp:Rating>1</xmp:Rating>
   <acme:Private>keep me</acme:Private>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

// One slot serves any catalog id. The counter goes up only through storeIntegrity, so a test can
// put a state into stored by hand and still count from 0.
class MemoryRepository : public FinderIntegrityRepositoryDelegate {
public:
    void storeIntegrity(const FinderCatalogIntegrity& integrity, Platform::Date) override {
        stored = integrity;
        ++stores;
    }
    std::optional<FinderCatalogIntegrity> loadIntegrity(const std::string&, bool) override { return stored; }
    std::optional<FinderCatalogIntegrity> stored;
    int stores = 0;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A reader whose snapshot is the state of the tree at its first load.
std::shared_ptr<FinderCatalogHelper> readerWithSnapshot(const fs::path& root,
                                                        const std::shared_ptr<MemoryRepository>& repo) {
    // This reader has no repository; its state is copied over by hand below, which leaves the
    // store counter at 0.
    auto first = FinderCatalogHelper::make(root.string(), {});
    first->load(CatalogLoadingHint::standard);
    repo->stored = first->integrity();
    auto reader = FinderCatalogHelper::make(root.string(), {});
    // Must be set before load, so that the second reader can find the stored state while loading.
    reader->integrityRepositoryDelegate = repo;
    reader->load(CatalogLoadingHint::standard);
    return reader;
}

// Just over one second, so that the next write gets a different date even on a file system that
// keeps whole seconds.
void letClockMove() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

} // namespace

TEST(FinderCatalogMetadataSync, OwnSidecarWriteMovesTheSnapshotOnAndIsStoredAtTheEndOfTheBatch) {
    QuilloTest::TempDir dir;
    dir.write("IMG.CR2", "raw");
    dir.write("IMG.xmp", xmpPacket);
    auto repo = std::make_shared<MemoryRepository>();
    auto reader = readerWithSnapshot(dir.path(), repo);
    const auto before = reader->integritySnapshot()->file(dir.path() / "IMG.xmp");
    ASSERT_TRUE(before);

    letClockMove();
    ASSERT_TRUE(reader->writeMetadata((dir.path() / "IMG.CR2").string(), "u", K::Rating, "4"));
    const auto text = readText(dir.path() / "IMG.xmp");
    EXPECT_NE(text.find("keep me"), std::string::npos);
    const auto written = XmpSideCarDefinition::make((dir.path() / "IMG.xmp").string(), (dir.path() / "IMG.CR2").string());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value({}, K::Rating), "4");

    // The write changes the snapshot in memory only; the flag stays up until the batch ends.
    EXPECT_TRUE(reader->hasUnsavedOwnWrites());
    const auto after = reader->integritySnapshot()->file(dir.path() / "IMG.xmp");
    ASSERT_TRUE(after);
    // Same uuid with the new date: to a later comparison, the reader's own write looks neither
    // like a new file nor like an outside change.
    EXPECT_EQ(after->uuid, before->uuid);
    EXPECT_EQ(after->contentModificationDate, reader->finderFile(dir.path() / "IMG.xmp")->contentModificationDate);

    reader->didEndBatchOfUpdate();
    EXPECT_FALSE(reader->hasUnsavedOwnWrites());
    EXPECT_EQ(repo->stores, 1);
    // Nothing is unsaved any more, so a second end of batch stores nothing and the counter stays
    // at 1.
    reader->didEndBatchOfUpdate();
    EXPECT_EQ(repo->stores, 1);
}

TEST(FinderCatalogMetadataSync, AnOutsideChangeBeforeOurWriteStaysVisible) {
    QuilloTest::TempDir dir;
    dir.write("IMG.CR2", "raw");
    dir.write("IMG.xmp", xmpPacket);
    auto repo = std::make_shared<MemoryRepository>();
    auto reader = readerWithSnapshot(dir.path(), repo);
    const auto stored = reader->integritySnapshot()->file(dir.path() / "IMG.xmp");

    letClockMove();
    // Plays another program's edit. A line break after the root element changes the date and
    // leaves the XML valid.
    std::ofstream(dir.path() / "IMG.xmp", std::ios::app) << "\n";
    // This second pause gives our write a date of its own, apart from that of the outside edit.
    letClockMove();
    ASSERT_TRUE(reader->writeMetadata((dir.path() / "IMG.CR2").string(), "u", K::Rating, "2"));
    // The file no longer matched the snapshot when we wrote, so the entry keeps its old date.
    // Moving it on would hide the outside edit from the next comparison.
    EXPECT_FALSE(reader->hasUnsavedOwnWrites());
    EXPECT_EQ(reader->integritySnapshot()->file(dir.path() / "IMG.xmp")->contentModificationDate,
              stored->contentModificationDate);
}

TEST(FinderCatalogMetadataSync, UnknownAndPdfFilesAreNeverRewrittenInPlace) {
    QuilloTest::TempDir dir;
    dir.write("doc.pdf", "%PDF-1.4 not touched");
    dir.write("thing.zzz", "not touched");
    auto reader = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(reader);
    // Both switches are on, so writing into files is allowed in general, and only the type of the
    // file can hold it back.
    MetadataSyncSwitches::inFileMetadataWriteEnabled() = true;
    reader->setMustWriteInNonRawFiles(true);
    for (const char* name : {"doc.pdf", "thing.zzz"}) {
        try {
            reader->writeMetadata((dir.path() / name).string(), "u", K::Rating, "3");
        } catch (const MetadataSyncError&) {
            // refusing is fine; writing into the file is not
        }
    }
    // The switch is static and shared with other tests, so it is turned off before the checks.
    MetadataSyncSwitches::inFileMetadataWriteEnabled() = false;
    EXPECT_EQ(readText(dir.path() / "doc.pdf"), "%PDF-1.4 not touched");
    EXPECT_EQ(readText(dir.path() / "thing.zzz"), "not touched");
}

TEST(FinderCatalogMetadataSync, ASingleWriteNeedsASidecarThatIsThereAndTakesAnyCase) {
    QuilloTest::TempDir dir;
    dir.write("bare.CR2", "raw");
    dir.write("photo.CR2", "raw");
    dir.write("photo.XMP", xmpPacket);
    auto reader = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(reader);
    // No repository is set: a write to a sidecar works without any stored snapshot.
    reader->load(CatalogLoadingHint::standard);

    // A missing sidecar gives false, and none is created. Both spellings are checked below,
    // because a file system may tell them apart.
    EXPECT_FALSE(reader->writeMetadata((dir.path() / "bare.CR2").string(), "u", K::Rating, "4"));
    EXPECT_FALSE(fs::exists(dir.path() / "bare.xmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "bare.XMP"));

    EXPECT_TRUE(reader->writeMetadata((dir.path() / "photo.CR2").string(), "u", K::Rating, "5"));
    const auto written =
        XmpSideCarDefinition::make((dir.path() / "photo.XMP").string(), (dir.path() / "photo.CR2").string());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value({}, K::Rating), "5");
    // The file with the upper-case extension was itself edited, as its private property is still
    // there.
    EXPECT_NE(readText(dir.path() / "photo.XMP").find("keep me"), std::string::npos);
}
