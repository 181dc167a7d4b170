#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderFastChangeDetection.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FileSystemTestTree.h"
#include "Core/Scanner/URLResourceValues.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using CatalogKitTest::Scan;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

FinderFastChangeInputs inputsFor(const fs::path& root, std::optional<FinderCatalogIntegrity> snapshot) {
    FinderFastChangeInputs inputs;
    inputs.rootUrl = root;
    inputs.catalogName = root.filename().string();
    inputs.loadSnapshot = [snapshot] { return snapshot; };
    inputs.isSideCarExtension = [](const std::string& ext) { return ext == "xmp"; };
    return inputs;
}

NeedSyncResult check(const QuilloTest::TempDir& dir, const std::optional<FinderCatalogIntegrity>& snapshot,
                     const std::map<std::string, ExplainedFileState>& explained = {}) {
    return computeNeedSyncFast(inputsFor(dir.path(), snapshot), Platform::now(), explained);
}

void touch(const fs::path& file, duration<double> by) {
    fs::last_write_time(file, fs::last_write_time(file) + duration_cast<fs::file_time_type::duration>(by));
}

Platform::Date modificationOf(const fs::path& file) {
    return *Core::readResourceValues(file, {Core::URLResourceKey::contentModificationDate})->contentModificationDate;
}

} // namespace

TEST(FileSystemFastChangeDetection, NoSnapshotMeansASync) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    CatalogKitTest::CatalogKitLogCapture log;
    const auto result = check(dir, std::nullopt, {{"/x", ExplainedFileState{}}});
    EXPECT_TRUE(result.needsSync);
    EXPECT_FALSE(result.explainedChanges);
    EXPECT_TRUE(log.contains("[NeedsSync] empty snapshot => true"));
}

TEST(FileSystemFastChangeDetection, AnUnchangedTreeNeedsNoSync) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("a.xmp", "<x/>");
    dir.write("2024/b.MOV", "b");
    dir.write("notes.txt", "t");
    const Scan snapshot(dir.path());
    EXPECT_FALSE(check(dir, snapshot.integrity).needsSync);
    EXPECT_FALSE(check(dir, snapshot.integrity).explainedChanges);
    const auto explained = check(dir, snapshot.integrity, {{"/elsewhere", ExplainedFileState{}}});
    EXPECT_FALSE(explained.needsSync);
    ASSERT_TRUE(explained.explainedChanges);
    EXPECT_TRUE(explained.explainedChanges->changedFiles.empty());
    EXPECT_TRUE(explained.explainedChanges->newSideCars.empty());
}

TEST(FileSystemFastChangeDetection, StructuralAndContentChangesNeedASync) {
    struct Case {
        const char* name;
        std::function<void(const QuilloTest::TempDir&)> change;
        bool needsSync;
    };
    const std::vector<Case> table{
        {"half a second later", [](auto& d) { touch(d / "a.jpg", milliseconds(500)); }, false},
        {"a second later", [](auto& d) { touch(d / "a.jpg", milliseconds(1500)); }, true},
        {"new sub-folder", [](auto& d) { fs::create_directories(d / "new"); }, true},
        {"folder removed", [](auto& d) { fs::remove_all(d / "2024"); }, true},
        {"media renamed", [](auto& d) { fs::rename(d / "a.jpg", d / "c.jpg"); }, true},
        {"folder named like a photo", [](auto& d) { fs::create_directories(d / "odd.jpg"); }, true},
        {"new orphan sidecar", [](auto& d) { d.write("orphan.xmp", "<x/>"); }, false},
        {"new sidecar beside a photo", [](auto& d) { d.write("2024/b.xmp", "<x/>"); }, true},
        {"text file added", [](auto& d) { d.write("more.txt", "t"); }, false},
    };
    for (const auto& c : table) {
        QuilloTest::TempDir dir;
        dir.write("a.jpg", "a");
        dir.write("2024/b.jpg", "b");
        const Scan snapshot(dir.path());
        c.change(dir);
        EXPECT_EQ(check(dir, snapshot.integrity).needsSync, c.needsSync) << c.name;
    }
}

TEST(FileSystemFastChangeDetection, AnnouncedWritesAreExplained) {
    QuilloTest::TempDir dir;
    const auto photo = dir.write("a.jpg", "aaaa");
    dir.write("b.jpg", "b");
    const Scan snapshot(dir.path());
    dir.write("a.jpg", "bbbb");
    touch(photo, seconds(3));
    const auto key = normalizedPath(photo.string());

    CatalogKitTest::CatalogKitLogCapture log;
    const auto announced = check(dir, snapshot.integrity, {{key, ExplainedFileState{modificationOf(photo), 4}}});
    EXPECT_FALSE(announced.needsSync);
    ASSERT_TRUE(announced.explainedChanges);
    EXPECT_EQ(announced.explainedChanges->changedFiles, (std::set<std::string>{key}));
    EXPECT_TRUE(log.contains("[NeedsSync] file a.jpg has changed since its snapshot entry, as announced"));

    EXPECT_TRUE(check(dir, snapshot.integrity, {{key, ExplainedFileState{modificationOf(photo), 5}}}).needsSync);

    const auto sidecar = dir.write("b.xmp", "<x/>");
    const auto sidecarKey = normalizedPath(sidecar.string());
    const auto both = check(dir, snapshot.integrity,
                            {{key, ExplainedFileState{modificationOf(photo), 4}},
                             {sidecarKey, ExplainedFileState{modificationOf(sidecar), 4}}});
    EXPECT_FALSE(both.needsSync);
    EXPECT_EQ(both.explainedChanges->newSideCars, (std::set<std::string>{sidecarKey}));
}

TEST(FileSystemFastChangeDetection, ASnapshotErrorReachesTheCaller) {
    QuilloTest::TempDir dir;
    auto inputs = inputsFor(dir.path(), std::nullopt);
    inputs.loadSnapshot = []() -> std::optional<FinderCatalogIntegrity> { throw std::runtime_error("repository down"); };
    EXPECT_THROW(computeNeedSyncFast(inputs, Platform::now()), std::runtime_error);
}
