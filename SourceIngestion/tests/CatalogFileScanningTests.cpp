/*
 * Tests two searches that walk a folder tree and deliver what they find through a stream.
 * CatalogScanner reports catalog files and bundles with their type and can be narrowed by filters;
 * FinalCutLibraryFinder reports Final Cut libraries as one array per folder. The helpers drain a
 * stream into a sorted list, and the trees are small temporary folders mixing real matches with
 * names that must be passed over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "SourceIngestion/CatalogProcessing/Sagas/CatalogScanner.h"
#include "SourceIngestion/CatalogProcessing/Sagas/FinalCutLibraryFinder.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using CatalogKit::CatalogType;
namespace fs = std::filesystem;

namespace {

using Scan = CatalogScanner::CatalogFileScan;

// The 30 seconds limit the wait for a single item and not for the whole scan. Sorting by path
// frees the expectations from the order of the walk.
std::vector<Scan> collect(const CatalogScanner& scanner, const fs::path& root) {
    auto stream = scanner.scan(root);
    std::vector<Scan> found;
    while (auto next = stream.next(std::chrono::seconds(30)))
        found.push_back(*next);
    std::sort(found.begin(), found.end(), [](const Scan& a, const Scan& b) { return a.url < b.url; });
    return found;
}

// Sorts the libraries inside each array but keeps the arrays in the order delivered, so a
// comparison also checks that a folder comes before its subfolders.
std::vector<std::vector<fs::path>> collectLibraries(const fs::path& root) {
    auto stream = FinalCutLibraryFinder::libraries(root);
    std::vector<std::vector<fs::path>> found;
    while (auto next = stream.next(std::chrono::seconds(30))) {
        std::sort(next->begin(), next->end());
        found.push_back(*next);
    }
    return found;
}

// Five catalogs among decoys: a -wal file beside a Lightroom catalog, a .lrcat inside a Capture
// One bundle, a clip inside a Final Cut bundle and a plain photo.
struct CatalogTree : ::testing::Test {
    void SetUp() override {
        dir.write("Photos/Main.lrcat", "sqlite");
        dir.write("Photos/Main.lrcat-wal", "wal");
        dir.write("Photos/Studio.cocatalog/Inner.lrcat", "inside a bundle");
        dir.write("Photos/Deep/Old.ivc", "iview");
        dir.write("Photos/Plain/IMG_1.jpg", "jpeg");
        dir.write("Video/Cut.fcpbundle/Event/Clip.mov", "clip");
        dir.write("Video/Edit.prproj", "xml");
    }
    QuilloTest::TempDir dir{"catalog-scan"};
};

} // namespace

// Inner.lrcat would match by its extension, so its absence shows that the scan stops at the bundle
// around it.
TEST_F(CatalogTree, EveryCatalogFileAndBundleOnceAndNothingInsideABundle) {
    auto found = collect(CatalogScanner(), dir.path());
    const std::vector<Scan> expected = {
        {dir.path() / "Photos/Deep/Old.ivc", CatalogType::iViewMedia()},
        {dir.path() / "Photos/Main.lrcat", CatalogType::lightroom()},
        {dir.path() / "Photos/Studio.cocatalog", CatalogType::captureOne()},
        {dir.path() / "Video/Cut.fcpbundle", CatalogType::finalCutPro()},
        {dir.path() / "Video/Edit.prproj", CatalogType::premierePro()},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(CatalogTree, FiltersDropKindsPathsAndWhatTheCallerRejects) {
    const CatalogScanner base;
    // Narrowing returns a new scanner and leaves base as it was, so one scanner can be the start
    // of several searches.
    const auto withoutLightroom = base.excluding(CatalogType::lightroom());
    EXPECT_TRUE(base.filters().empty());
    EXPECT_EQ(withoutLightroom.filters().size(), 1u);

    // Keeps the order of the full paths, which is why Old.ivc in Photos/Deep comes before
    // Studio.cocatalog in Photos.
    auto paths = [](const std::vector<Scan>& scans) {
        std::vector<std::string> out;
        for (const auto& s : scans)
            out.push_back(s.url.filename().string());
        return out;
    };
    EXPECT_EQ(paths(collect(withoutLightroom, dir.path())),
              (std::vector<std::string>{"Old.ivc", "Studio.cocatalog", "Cut.fcpbundle", "Edit.prproj"}));
    // An existing source's URL, given with its trailing slash, and a file path.
    const auto sourcesExcluded = withoutLightroom.excluding(
        std::set<std::string>{(dir.path() / "Photos/Studio.cocatalog").string() + "/",
                              (dir.path() / "Video/Edit.prproj").string()});
    // Scanned paths carry no trailing slash, so the bundle is dropped only if the slash in the
    // excluded string is disregarded.
    EXPECT_EQ(paths(collect(sourcesExcluded, dir.path())), (std::vector<std::string>{"Old.ivc", "Cut.fcpbundle"}));
    // The predicate keeps what it returns true for, and filters add up: Edit.prproj also lies in
    // Video but was already excluded one step earlier.
    const auto onlyVideo = sourcesExcluded.filtered(
        [](const Scan& s) { return s.url.string().find("/Video/") != std::string::npos; });
    EXPECT_EQ(paths(collect(onlyVideo, dir.path())), (std::vector<std::string>{"Cut.fcpbundle"}));
}

TEST(CatalogScanning, PlainFoldersAndCapitalisedBundlesGiveNothing) {
    QuilloTest::TempDir dir{"catalog-scan-plain"};
    dir.write("a/b/IMG_1.jpg", "x");
    dir.write("a/notes.txt", "x");
    // The scanner matches extensions by exact case, unlike the library finder tested further down,
    // which accepts FCPBUNDLE.
    dir.write("Old.FCPBUNDLE/x", "x");
    EXPECT_TRUE(collect(CatalogScanner(), dir.path()).empty());
    // A root that does not exist ends as an empty stream and not as an exception.
    EXPECT_TRUE(collect(CatalogScanner(), dir.file("missing")).empty());
}

// A false answer means that the folder is a catalog bundle: it is reported through the callback
// and not entered. The paths here do not exist, so the name alone decides.
TEST(CatalogScanning, BundleBoundaryReportsAndStops) {
    std::vector<std::pair<fs::path, CatalogType>> found;
    CatalogBundleBoundary boundary([&](const fs::path& url, const CatalogType& kind) { found.emplace_back(url, kind); });
    EXPECT_FALSE(boundary.shouldDescend("/x/Lib.photoslibrary"));
    EXPECT_FALSE(boundary.shouldDescend("/x/M.imovielibrary"));
    EXPECT_TRUE(boundary.shouldDescend("/x/Lib.PHOTOSLIBRARY"));
    EXPECT_TRUE(boundary.shouldDescend("/x/Trip"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].second, CatalogType::newApplePhotos());
    EXPECT_EQ(found[1].second, CatalogType::iMovie());
}

// A and B share a folder and so share an array, while C gets its own. The nested, hidden and
// app-enclosed libraries are skipped, and Other, which has no library, adds no empty array.
TEST(FinalCutLibraries, OneArrayPerFolderCapitalsIncludedNeverInside) {
    QuilloTest::TempDir dir{"fcp-libraries"};
    dir.write("Projects/A.fcpbundle/Nested.fcpbundle/x", "x");
    dir.write("Projects/B.FCPBUNDLE/x", "x");
    dir.write("Projects/Sub/C.fcpbundle/x", "x");
    dir.write("Projects/.Hidden.fcpbundle/x", "x");
    dir.write("Projects/App.app/D.fcpbundle/x", "x");
    dir.write("Other/readme.txt", "x");
    auto found = collectLibraries(dir.path());
    const std::vector<std::vector<fs::path>> expected = {
        {dir.path() / "Projects/A.fcpbundle", dir.path() / "Projects/B.FCPBUNDLE"},
        {dir.path() / "Projects/Sub/C.fcpbundle"},
    };
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(collectLibraries(dir.file("missing")).empty());
}

// Takes one array out of fifty and drops the stream at the end of the inner block, with results
// still to come.
TEST(FinalCutLibraries, EndingTheStreamEarlyIsHarmless) {
    QuilloTest::TempDir dir{"fcp-early"};
    for (int i = 0; i < 50; ++i)
        dir.write("F" + std::to_string(i) + "/L.fcpbundle/x", "x");
    {
        auto stream = FinalCutLibraryFinder::libraries(dir.path());
        EXPECT_TRUE(stream.next(std::chrono::seconds(30)));
    }
    // Reaching this line is the check: destroying an unfinished stream must neither crash nor
    // hang.
    SUCCEED();
}
