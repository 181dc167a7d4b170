#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderDeletion.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Trash/Trash.h"
#include "Platform/Trash/TrashError.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

using Kind = DeletionResult::Kind;

// A trash inside the test's folder that treats every item as on the home volume.
Platform::Trash homeTrashIn(const QuilloTest::TempDir& dir) {
    Platform::Trash::Options options;
    options.homeTrash = dir / "home-trash";
    options.uid = 0;
    options.now = [] { return Platform::Date(); };
    options.isOnHomeVolume = [](const fs::path&) { return true; };
    options.topDirectoryOf = [&dir](const fs::path&) { return dir.path(); };
    return Platform::Trash(options);
}

FinderFileRemover::Options options(std::optional<bool> local, bool trashWorks, bool permanentAllowed,
                                   const QuilloTest::TempDir& dir) {
    auto o = FinderFileRemover::defaultOptions(homeTrashIn(dir));
    o.volumeIsLocal = [local](const fs::path&) { return local; };
    if (!trashWorks)
        o.moveToTrash = [](const fs::path&) {
            throw Platform::TrashError(Platform::TrashError::Code::noTrashFolder, "no trash for this volume");
        };
    o.permanentDeletionAllowed = permanentAllowed;
    return o;
}

std::size_t trashedItems(const QuilloTest::TempDir& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir / "home-trash/files", ec); !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

} // namespace

TEST(FileSystemDeletion, WhereAFileGoesDependsOnTheTrashConsentAndLocality) {
    struct Case {
        const char* name;
        std::optional<bool> local;
        bool trashWorks;
        bool permanentAllowed;
        Kind expected;
        bool fileRemains;
    };
    const std::vector<Case> table{
        {"local volume", true, true, false, Kind::trashed, false},
        {"network volume with a trash", false, true, false, Kind::trashed, false},
        {"network volume, no trash, not asked", false, false, false, Kind::failed, true},
        {"network volume, no trash, asked", false, false, true, Kind::deleted, false},
        {"unknown locality, no trash, asked", std::nullopt, false, true, Kind::failed, true},
        {"unknown locality with a trash", std::nullopt, true, false, Kind::trashed, false},
    };
    for (const auto& c : table) {
        QuilloTest::TempDir dir;
        const auto file = dir.write("photos/IMG_1.JPG", "jpeg");
        FinderFileRemover remover(options(c.local, c.trashWorks, c.permanentAllowed, dir));
        const auto result = remover.removeItemFromDisk(file);
        EXPECT_EQ(result.kind, c.expected) << c.name;
        EXPECT_EQ(fs::exists(file), c.fileRemains) << c.name;
        EXPECT_EQ(trashedItems(dir), c.expected == Kind::trashed ? 1u : 0u) << c.name;
        if (c.expected == Kind::failed) {
            EXPECT_EQ(result.reason, "no trash for this volume") << c.name;
        }
    }
}

TEST(FileSystemDeletion, AMissingFileIsGoneOnlyWhenItsFolderIsThere) {
    QuilloTest::TempDir dir;
    fs::create_directories(dir / "photos");
    FinderFileRemover remover(options(true, true, false, dir));
    EXPECT_EQ(remover.removeItemFromDisk(dir / "photos/gone.jpg").kind, Kind::alreadyGone);
    // The whole volume is missing: a failure, with the reason.
    const auto unmounted = remover.removeItemFromDisk(dir / "unmounted/photos/gone.jpg");
    EXPECT_EQ(unmounted.kind, Kind::failed);
    EXPECT_FALSE(unmounted.reason.empty());

    EXPECT_TRUE(isAlreadyMissing(dir / "photos/x", std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_FALSE(isAlreadyMissing(dir / "photos/x", std::make_error_code(std::errc::permission_denied)));
    EXPECT_FALSE(isAlreadyMissing(dir / "none/x", std::make_error_code(std::errc::no_such_file_or_directory)));
}

TEST(FileSystemDeletion, AFolderMasterGoesAloneWithNothingAboveIt) {
    QuilloTest::TempDir dir;
    dir.write("catalog/Shot.sequence/f1.dpx", "a");
    dir.write("catalog/Shot.sequence/f2.dpx", "b");
    dir.write("catalog/other.jpg", "c");
    FinderFileRemover remover(options(false, false, true, dir));
    EXPECT_EQ(remover.removeItemFromDisk(dir / "catalog/Shot.sequence").kind, Kind::deleted);
    EXPECT_FALSE(fs::exists(dir / "catalog/Shot.sequence"));
    EXPECT_TRUE(fs::exists(dir / "catalog/other.jpg"));

    // Through the trash the folder moves as a whole.
    dir.write("catalog/Clip.sequence/f1.dpx", "a");
    FinderFileRemover trashing(options(true, true, false, dir));
    EXPECT_EQ(trashing.removeItemFromDisk(dir / "catalog/Clip.sequence").kind, Kind::trashed);
    EXPECT_TRUE(fs::exists(dir / "catalog/other.jpg"));
}

TEST(FileSystemDeletion, ConcurrencyIsAtLeastOne) {
    QuilloTest::TempDir dir;
    for (unsigned configured : {0u, 1u, 64u}) {
        auto o = options(true, true, false, dir);
        o.maxConcurrency = configured;
        FinderFileRemover remover(o);
        EXPECT_EQ(remover.concurrencyFor(0), 1u);
        EXPECT_EQ(remover.concurrencyFor(1), 1u);
        EXPECT_GE(remover.concurrencyFor(5), 1u);
        EXPECT_LE(remover.concurrencyFor(5), 5u);
    }
}

TEST(FileSystemDeletion, ACancelLeavesEachFileWholeOrGone) {
    QuilloTest::TempDir dir;
    std::set<fs::path> files;
    for (int i = 0; i < 40; ++i)
        files.insert(dir.write("photos/" + std::to_string(i) + ".jpg", "x"));
    Platform::CancellationToken token;
    auto o = options(true, true, false, dir);
    o.maxConcurrency = 4;
    std::atomic<int> started{0};
    auto trash = homeTrashIn(dir);
    o.moveToTrash = [&](const fs::path& url) {
        if (++started == 5)
            token.cancel();
        trash.trashItem(url);
    };
    FinderFileRemover remover(o);
    EXPECT_THROW(remover.deleteFiles(files, &token), Platform::CancellationError);
    const int moved = started.load();
    EXPECT_GE(moved, 5);
    EXPECT_LT(moved, 40);
    // Every started removal finished: what left the folder is all in the trash.
    std::size_t remaining = 0;
    for (const auto& f : files)
        remaining += fs::exists(f);
    EXPECT_EQ(remaining, 40u - static_cast<std::size_t>(moved));
    EXPECT_EQ(trashedItems(dir), static_cast<std::size_t>(moved));
}

TEST(FileSystemDeletion, TheReportCountsAndLogsWhatHappened) {
    QuilloTest::TempDir dir;
    CatalogKitTest::CatalogKitLogCapture log;
    std::set<fs::path> masters{dir.write("m/a.jpg", "a"), dir.write("m/b.jpg", "b"), dir / "m/gone.jpg"};
    std::set<fs::path> sidecars;
    for (int i = 0; i < 12; ++i)
        sidecars.insert(dir / ("missing-volume/" + std::to_string(i) + ".xmp"));
    bool sidecarsDone = false;
    FinderFileRemover remover(options(true, true, false, dir));
    const auto report = remover.apply(sidecars, masters, [&] { sidecarsDone = true; });
    EXPECT_TRUE(sidecarsDone);
    EXPECT_EQ(report.trashedCount, 2);
    EXPECT_EQ(report.deletedCount, 0);
    EXPECT_TRUE(report.failedMasters.empty());
    EXPECT_EQ(report.failedSidecars.size(), 12u);
    EXPECT_TRUE(log.contains(
        "[FinderCatalogAutomator] 1 files were already gone from the disk, nothing to delete for them."));
    std::string errorLine;
    for (const auto& line : log.lines())
        if (line.find("Could not delete") != std::string::npos)
            errorLine = line;
    EXPECT_NE(errorLine.find("[FinderCatalogAutomator] Could not delete 12 files (0 masters, 12 sidecars), first ones: "),
              std::string::npos);
    std::size_t listed = 0;
    for (std::size_t at = errorLine.find(".xmp: "); at != std::string::npos; at = errorLine.find(".xmp: ", at + 1))
        ++listed;
    EXPECT_EQ(listed, 10u);
    EXPECT_TRUE(log.contains("[FinderCatalogAutomator] apply deletion: delete 0, trash: 2 masters and delete 0 sidecars"));
}

TEST(FileSystemDeletion, WhichFilesOfAMasterAreChosen) {
    using V = DeletionCandidate::Version;
    const DeletionCandidate threeVersions{
        false, "/c/IMG.CR2", std::vector<fs::path>{"/c/IMG.xmp", "/c/IMG.dop", "/c/IMG.on1"},
        std::vector<V>{{"v1", "/c/IMG.xmp"}, {"v2", "/c/IMG_v2.xmp"}, {"v3", std::nullopt}}};
    const DeletionCandidate video{true, "/c/clip.mov", std::nullopt, std::nullopt};
    const DeletionCandidate sameCount{false, "/c/s.jpg", std::vector<fs::path>{"/c/s.xmp"},
                                      std::vector<V>{{"v1", "/c/s_v1.xmp"}}};
    const DeletionCandidate noVersionList{false, "/c/x.jpg", std::nullopt, std::nullopt};
    const DeletionCandidate emptyVersions{false, "/c/y.jpg", std::vector<fs::path>{"/c/y.xmp"}, std::vector<V>{}};

    struct Case {
        const char* name;
        DeletionCandidate candidate;
        std::set<std::string> versions;
        bool deleteMasters;
        std::set<fs::path> sidecars, masters;
    };
    const std::vector<Case> table{
        {"video always", video, {}, false, {}, {"/c/clip.mov"}},
        {"no versions chosen", threeVersions, {}, true, {}, {}},
        {"two of three", threeVersions, {"v1", "v2"}, true, {"/c/IMG.xmp", "/c/IMG_v2.xmp"}, {}},
        {"all, masters kept", threeVersions, {"v1", "v2", "v3"}, false, {"/c/IMG.xmp", "/c/IMG_v2.xmp"}, {}},
        {"all, master's own sidecars differ in number", threeVersions, {"v1", "v2", "v3"}, true,
         {"/c/IMG.xmp", "/c/IMG.dop", "/c/IMG.on1"}, {"/c/IMG.CR2"}},
        {"all, as many own sidecars as version sidecars", sameCount, {"v1"}, true, {"/c/s_v1.xmp"}, {"/c/s.jpg"}},
        {"reader has no versions", noVersionList, {"v1"}, true, {}, {}},
        {"empty version list", emptyVersions, {}, true, {"/c/y.xmp"}, {"/c/y.jpg"}},
    };
    for (const auto& c : table) {
        std::set<fs::path> sidecars, masters;
        addFilesToDelete(c.candidate, c.versions, c.deleteMasters, sidecars, masters);
        EXPECT_EQ(sidecars, c.sidecars) << c.name;
        EXPECT_EQ(masters, c.masters) << c.name;
    }
}

TEST(FileSystemDeletion, TheFolderAutomatorTrashesEvenWhenMasterFilesAreToGo) {
    QuilloTest::TempDir dir;
    const auto master = dir.write("Catalog/a.jpg", "a");
    auto reader = std::make_shared<CatalogKitTest::MastersReader>(dir / "Catalog");
    reader->list = {std::make_shared<CatalogKitTest::FakeMaster>("a", master.string())};
    FinderCatalogAutomator automator((dir / "Catalog").string(), homeTrashIn(dir));
    EXPECT_EQ(automator.applyDeletionFor(reader, {"a"}, {}, true, nullptr), (DeletionCounts{1, 0, 0}));
    EXPECT_FALSE(fs::exists(master));
    EXPECT_EQ(trashedItems(dir), 1u);
}

TEST(FileSystemDeletion, ARunReportsProgressAndRemovesTheChosenFiles) {
    QuilloTest::TempDir dir;
    std::vector<std::string> uuids;
    std::map<std::string, DeletionCandidate> candidates;
    for (int i = 0; i < 5; ++i) {
        const auto id = "m" + std::to_string(i);
        const auto photo = dir.write(id + ".jpg", "x");
        const auto sidecar = dir.write(id + ".xmp", "<x/>");
        candidates[id] = DeletionCandidate{false, photo.string(), std::nullopt,
                                           std::vector<DeletionCandidate::Version>{{id + "v", sidecar.string()}}};
        uuids.push_back(id);
    }
    bool prepared = false;
    FinderDeletionSource source;
    source.prepare = [&](const auto&, const auto&) { prepared = true; };
    source.readMasters = [&](const std::set<std::string>& wanted, const auto& each) {
        for (const auto& id : wanted)
            each(candidates.count(id) ? std::optional(candidates[id]) : std::nullopt);
    };
    std::vector<std::pair<double, double>> steps;
    FinderFileRemover remover(options(true, true, false, dir));
    const auto report = applyDeletionReportingFailures(
        source, uuids, {"m0v", "m1v", "m2v", "m3v", "m4v"}, true,
        [&](double done, double total) { steps.emplace_back(done, total); }, remover);
    EXPECT_TRUE(prepared);
    EXPECT_EQ(report.trashedCount, 5);
    EXPECT_EQ(trashedItems(dir), 10u);
    const std::vector<double> expected{0, 0.6, 1.2, 1.8, 2.4, 3.0, 4.0, 5.0};
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i].first, expected[i], 1e-9) << i;
        EXPECT_EQ(steps[i].second, 5.0);
    }

    steps.clear();
    applyDeletionReportingFailures(source, {}, {}, false, [&](double d, double t) { steps.emplace_back(d, t); },
                                   remover);
    EXPECT_EQ(steps, (std::vector<std::pair<double, double>>{{0, 0}, {0, 0}, {0, 0}}));
}

TEST(FileSystemDeletion, ACancelledRunStopsBetweenMasters) {
    QuilloTest::TempDir dir;
    const auto photo = dir.write("a.jpg", "x");
    Platform::CancellationToken token;
    FinderDeletionSource source;
    source.readMasters = [&](const std::set<std::string>&, const auto& each) {
        token.cancel();
        each(DeletionCandidate{true, photo.string(), std::nullopt, std::nullopt});
    };
    FinderFileRemover remover(options(true, true, false, dir));
    EXPECT_THROW(applyDeletionReportingFailures(source, {"a"}, {}, true, nullptr, remover, &token),
                 Platform::CancellationError);
    EXPECT_TRUE(fs::exists(photo));
}
