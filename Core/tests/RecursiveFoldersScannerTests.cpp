/*
 * Runs the recursive folder scanner, its streaming form and the file counter over small trees in a
 * temporary folder. The scanner calls back for each finding and also collects paths in its files
 * and folders lists, which keep growing from one scan to the next. The streamer and the counter
 * are read by calling next() until it returns nothing. Expected paths are compared as sets
 * relative to the root, because the order of folder entries is not fixed.
 */
#include <gtest/gtest.h>

#include <set>

#include "Core/FileCounter/ScanEngine.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "CoreLogCapture.h"
#include "TestTempDir.h"

using namespace Core;
namespace fs = std::filesystem;

namespace {
// Refuses to enter folders with one given name. Such a folder is missing from the reported folders
// as well, not just its content.
struct RefuseNamed : RecursiveFoldersScannerDelegate {
    std::string name;
    explicit RefuseNamed(std::string n) : name(std::move(n)) {}
    bool shouldDescend(const fs::path& folder) override { return folder.filename() != name; }
};

// Makes paths relative to the root and independent of order. Duplicates collapse in the set, so
// repeated findings show up just in the sizes of the original lists.
std::set<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
    std::set<std::string> out;
    for (const auto& p : paths)
        out.insert(p.lexically_relative(root).string());
    return out;
}

// Holds one example of each case: a hidden file, a package folder with content, an empty folder, a
// plain file, a nested file and a folder for the delegate to refuse.
void makeTree(const CoreTest::TempDir& dir) {
    dir.write(".hidden.jpg", "x");
    dir.write("Album.photoslibrary/database/photos.db", "x");
    dir.mkdir("empty");
    dir.write("plain.jpg", "xyz");
    dir.write("sub/inner.mov", "x");
    dir.write("skipme/deep/file.jpg", "x");
}
} // namespace

TEST(RecursiveFoldersScanner, ReportsFilesPackagesAndFolders) {
    CoreTest::CoreLogCapture capture;
    CoreTest::TempDir dir;
    makeTree(dir);
    // The detour through "sub/.." checks that the root is normalized before it is stored.
    RecursiveFoldersScanner scanner(dir.path() / "sub" / "..", RecursiveFoldersScanner::defaultResourceKeys(),
                                    std::make_shared<RefuseNamed>("skipme"));
    EXPECT_EQ(scanner.folderUrl, dir.path());
    int fileCalls = 0;
    scanner.scan([&](const fs::path&, const URLResourceValues& v) {
        ++fileCalls;
        EXPECT_TRUE(v.isPackage.has_value());
    });
    // The package counts as a single file and its database is not listed. The hidden file is left
    // out.
    EXPECT_EQ(relative(scanner.files, dir.path()),
              (std::set<std::string>{"Album.photoslibrary", "plain.jpg", "sub/inner.mov"}));
    EXPECT_EQ(relative(scanner.folders, dir.path()), (std::set<std::string>{"empty", "sub"}));
    EXPECT_EQ(fileCalls, 3);
    EXPECT_EQ(capture.count(" because the folder is marked as a breakpoint for recursion"), 1u);

    // A second scan adds to the lists instead of replacing them: 3 files become 6 and 2 folders
    // become 4.
    scanner.scan();
    EXPECT_EQ(scanner.files.size(), 6u);
    EXPECT_EQ(scanner.folders.size(), 4u);

    RecursiveFoldersScanner open(dir.path(), RecursiveFoldersScanner::defaultResourceKeys());
    open.scan();
    EXPECT_EQ(open.folders.size(), 4u); // empty, sub, skipme, skipme/deep

    // Asking for isDirectory alone makes the scan report nothing, not even the plain files, so a
    // custom key set has to be complete.
    RecursiveFoldersScanner missingKey(dir.path(), {URLResourceKey::isDirectory});
    missingKey.scan();
    EXPECT_TRUE(missingKey.files.empty());
    EXPECT_TRUE(missingKey.folders.empty());
}

TEST(RecursiveFoldersScanner, ExtendedValuesAndFolderOrder) {
    CoreTest::TempDir dir;
    dir.write("a/b/c.jpg", "12345");
    RecursiveFoldersScanner scanner(dir.path(), RecursiveFoldersScanner::extendedResourceKeys());
    std::vector<fs::path> order;
    std::optional<URLResourceValues> fileValues;
    scanner.scan(
        [&](const fs::path& p, const URLResourceValues& v) {
            order.push_back(p);
            fileValues = v;
        },
        [&](const fs::path& p, const URLResourceValues&) { order.push_back(p); });
    // Both callbacks append to the same list, which shows that a folder is reported before what it
    // contains: a, then a/b, then the file.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], dir.path() / "a");
    EXPECT_EQ(order[1], dir.path() / "a" / "b");
    EXPECT_EQ(fileValues->fileSize, 5);
    EXPECT_TRUE(fileValues->contentModificationDate);
    EXPECT_TRUE(fileValues->fileIdentifier);
    EXPECT_EQ(RecursiveFoldersScanner::extendedResourceKeys().size(), 9u);
    EXPECT_EQ(RecursiveFoldersScanner::resourceKeysForVolumeAt(dir.path()),
              RecursiveFoldersScanner::extendedResourceKeys());
    // A path that does not exist gets the extended keys as well, not an empty set.
    EXPECT_EQ(RecursiveFoldersScanner::resourceKeysForVolumeAt(dir.path() / "missing"),
              RecursiveFoldersScanner::extendedResourceKeys());
}

TEST(RecursiveFoldersScanner, MissingRootAndListing) {
    CoreTest::CoreLogCapture capture;
    CoreTest::TempDir dir;
    // A missing root is no error at construction. The scan logs it once and makes no callbacks.
    RecursiveFoldersScanner scanner(dir.path() / "missing", RecursiveFoldersScanner::defaultResourceKeys());
    bool called = false;
    scanner.scan([&](const fs::path&, const URLResourceValues&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(capture.count("\n - error: enumerator can't be created"), 1u);
    EXPECT_TRUE(scanner.listDirectoryContent(dir.path() / "missing").empty());
    EXPECT_TRUE(
        capture.contains("Could not list directory content at file://" + (dir.path() / "missing").string()));
    dir.write("x.txt", "1");
    dir.write(".y", "1");
    // The listing skips the hidden file ".y".
    EXPECT_EQ(scanner.listDirectoryContent(dir.path()), std::vector<fs::path>{dir.path() / "x.txt"});
}

TEST(RecursiveFoldersScannerStreamer, StreamsAndStops) {
    CoreTest::TempDir dir;
    makeTree(dir);
    RecursiveFoldersScannerStreamer streamer(dir.path(), RecursiveFoldersScanner::defaultResourceKeys(),
                                             std::make_shared<RefuseNamed>("skipme"));
    auto stream = streamer.streamURLs();
    std::set<std::string> seen;
    // An empty result marks the end of the stream, so the loop needs no separate check.
    while (auto finding = stream.next())
        seen.insert(finding->first.lexically_relative(dir.path()).string());
    // Folders and files arrive through the same stream, so "sub" and "empty" appear among the
    // files.
    EXPECT_EQ(seen,
              (std::set<std::string>{"Album.photoslibrary", "plain.jpg", "sub", "sub/inner.mov", "empty"}));

    auto copy = streamer;
    copy.stop();
    // Copies share their stop flag: stopping the copy stops the original, and a stream requested
    // afterwards ends at once.
    EXPECT_TRUE(streamer.isStopped());
    auto stopped = streamer.streamURLs();
    EXPECT_EQ(stopped.next(), std::nullopt);

    RecursiveFoldersScannerStreamer missing(dir.path() / "missing",
                                            RecursiveFoldersScanner::defaultResourceKeys());
    auto none = missing.streamURLs();
    // A missing root gives an empty stream, not an exception.
    EXPECT_EQ(none.next(), std::nullopt);
}

TEST(FastFileCounter, ScanStreamEndsWithOneSummary) {
    CoreTest::TempDir dir;
    dir.write("a/1.jpg", "1");
    dir.write("b/2.mov", "22");
    dir.write("3.wav", "333");
    auto stream = FastFileCounter{}.scan(dir.path());
    int summaries = 0, progress = 0;
    std::optional<CountSummary> last;
    while (auto event = stream.next()) {
        // An event is either progress or the summary, so its kind is checked before summary() is
        // read.
        if (event->isSummary()) {
            ++summaries;
            last = event->summary();
        } else {
            ++progress;
        }
    }
    EXPECT_EQ(summaries, 1);
    EXPECT_GE(progress, 1);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isComplete);
    EXPECT_EQ(last->actual.files, 3);
    // The three files hold 1, 2 and 3 bytes.
    EXPECT_EQ(last->actual.logicalBytes, 6);
    EXPECT_EQ(last->scannedRoot, dir.path());
}

TEST(FastFileCounter, DroppingTheStreamStopsTheCount) {
    CoreTest::TempDir dir;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i)
            dir.write("t" + std::to_string(t) + "/d/f" + std::to_string(i) + ".jpg", "x");
    Options options;
    // With no pause between partial results, the first event is progress and the stream can be
    // dropped before the summary arrives.
    options.partialEmitInterval = 0;
    {
        auto stream = FastFileCounter{options}.scan(dir.path());
        auto first = stream.next();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isProgress());
    }
    // A new count of the same tree still completes normally.
    auto summary = FastFileCounter{}.count(dir.path());
    EXPECT_TRUE(summary.isComplete);
    // Four folders with 50 files each.
    EXPECT_EQ(summary.actual.files, 200);
}
