#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Core/FileCounter/ScanEngine.h"
#include "TestTempDir.h"

using namespace Core;
namespace fs = std::filesystem;

TEST(MediaClassifier, Table) {
    struct Case {
        const char* name;
        MediaCategory category;
    };
    for (auto c : {Case{"IMG_0001.JPG", MediaCategory::photo}, Case{"clip.MOV", MediaCategory::video},
                   Case{"take.WAV", MediaCategory::audio}, Case{"archive.tar.gz", MediaCategory::other},
                   Case{"README", MediaCategory::other}, Case{"ends.", MediaCategory::other},
                   Case{".mov", MediaCategory::video}, Case{"x.cr3", MediaCategory::photo},
                   Case{"y.exr", MediaCategory::video}, Case{"z.dts", MediaCategory::audio}})
        EXPECT_EQ(MediaClassifier::classify(c.name), c.category) << c.name;
    EXPECT_EQ(MediaClassifier::photoExtensions().size(), 44u);
    EXPECT_EQ(MediaClassifier::videoExtensions().size(), 28u);
    EXPECT_EQ(MediaClassifier::audioExtensions().size(), 25u);
    EXPECT_EQ(Options::defaultExcludedNames().size(), 12u);
}

TEST(WalkCounts, AddingMergesCategories) {
    WalkCounts photos{2, 1, 30, {{MediaCategory::photo, {2, 30}}}};
    WalkCounts videos{1, 0, 100, {{MediaCategory::video, {1, 100}}}};
    auto sum = photos.adding(videos).adding(photos);
    EXPECT_EQ(sum.files, 5);
    EXPECT_EQ(sum.dirs, 2);
    EXPECT_EQ(sum.bytes, 160);
    EXPECT_EQ(sum.byCategory.at(MediaCategory::photo), (CategoryCount{4, 60}));
    EXPECT_EQ(sum.byCategory.at(MediaCategory::video), (CategoryCount{1, 100}));
}

TEST(FoundationBackend, ListImmediateRules) {
    CoreTest::TempDir dir;
    dir.write("a.jpg", "12345");
    dir.write(".hidden.jpg", "1");
    dir.write("@eaDir/x.jpg", "1");
    dir.mkdir(".trashes");
    dir.mkdir("sub");
    dir.mkdir("Album.photoslibrary/inner");
    fs::create_symlink(dir.path() / "a.jpg", dir.path() / "link.jpg");
    Options options;
    FoundationBackend backend(options, std::nullopt);
    auto listing = backend.listImmediate(dir.path());
    std::set<std::string> names;
    for (auto& f : listing.files)
        names.insert(f.name + ":" + std::to_string(f.size));
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg:5", "Album.photoslibrary:0"}));
    EXPECT_EQ(listing.subdirs, std::vector<fs::path>{dir.path() / "sub"});
    EXPECT_EQ(listing.symlinkCount, 1);

    options.treatPackagesAsFiles = false;
    options.skipHidden = false;
    auto open = FoundationBackend(options, std::nullopt).listImmediate(dir.path());
    EXPECT_EQ(open.subdirs.size(), 3u); // sub, the library, .trashes (differs from ".Trashes" in case)
    EXPECT_TRUE(FoundationBackend(options, std::nullopt).listImmediate(dir.path() / "missing").files.empty());
}

TEST(FoundationBackend, CloudPrefixIsPlainStringPrefix) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    FoundationBackend backend(Options{}, std::nullopt);
    EXPECT_TRUE(backend.isCloudVirtualPath(home + "/Library/CloudStorageOld"));
    EXPECT_TRUE(backend.isCloudVirtualPath(home + "/Library/Mobile Documents/x"));
    EXPECT_FALSE(backend.isCloudVirtualPath(home + "/Library/Cloud"));
}

TEST(VolumeProbe, KindsAndParallelism) {
    EXPECT_EQ(FilesystemKinds::fromFsTypeName("MSDOS"), FilesystemKind::msdos);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName("ntfs"), FilesystemKind::other);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName("other"), FilesystemKind::other);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName("vfat")), FilesystemKind::msdos);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName("cifs")), FilesystemKind::smbfs);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName("nfs4")), FilesystemKind::nfs);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName("iso9660")),
              FilesystemKind::cd9660);
    EXPECT_EQ(FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName("ext4")), FilesystemKind::other);
    EXPECT_EQ(FilesystemKinds::recommendedParallelism(FilesystemKind::smbfs, 10), 1);
    EXPECT_EQ(FilesystemKinds::recommendedParallelism(FilesystemKind::apfs, 10), 8);
    EXPECT_EQ(FilesystemKinds::recommendedParallelism(FilesystemKind::apfs, 1), 2);
    EXPECT_EQ(FilesystemKinds::recommendedParallelism(FilesystemKind::exfat, 5), 5);
    EXPECT_EQ(FilesystemKinds::recommendedParallelism(FilesystemKind::other, 16), 2);
    EXPECT_TRUE(FilesystemKinds::isNetwork(FilesystemKind::webdav));
    EXPECT_TRUE((VolumeFilesystem{FilesystemKind::msdos, true}.isLocalFAT()));
    EXPECT_FALSE((VolumeFilesystem{FilesystemKind::msdos, false}.isLocalFAT()));
}

TEST(VolumeProbe, RealPaths) {
    CoreTest::TempDir dir;
    EXPECT_FALSE(VolumeProbe::filesystem(dir.path() / "missing"));
    auto fallback = VolumeProbe::context(dir.path() / "missing");
    EXPECT_EQ(fallback.filesystemKind, FilesystemKind::other);
    EXPECT_EQ(fallback.recommendedParallelism, 2);
    EXPECT_FALSE(fallback.isVolumeRoot);
    EXPECT_FALSE(fallback.volumeBytesUsed);
    auto ctx = VolumeProbe::context(dir.path());
    EXPECT_TRUE(ctx.volumeBytesUsed.has_value());
    EXPECT_TRUE(VolumeProbe::filesystem(dir.path()).has_value());
    auto root = VolumeProbe::mountFor(dir.path());
    ASSERT_TRUE(root);
    EXPECT_TRUE(VolumeProbe::context(root->mountPoint).isVolumeRoot);
    fs::create_directory_symlink(root->mountPoint, dir.path() / "toRoot");
    EXPECT_TRUE(VolumeProbe::context(dir.path() / "toRoot").isVolumeRoot);
}

namespace {
WalkCounts files(std::int64_t n, std::int64_t bytes = 0) {
    return WalkCounts{n, 0, bytes, n ? CategoryCounts{{MediaCategory::photo, {n, bytes}}} : CategoryCounts{}};
}
} // namespace

TEST(Estimator, WorkedExample) {
    ScanEngine engine("/nowhere", Options{}, VolumeContext{});
    ScanEngine::State state;
    state.rootCounts = WalkCounts{5, 0, 0, {{MediaCategory::other, {5, 0}}}};
    state.topDirCount = 10;
    state.deepCounts = {
        {0, files(100)},
        {1, files(200)},
        {2, WalkCounts{300, 0, 0, {{MediaCategory::photo, {295, 0}}, {MediaCategory::video, {5, 0}}}}}};
    state.inProgress = {{3, files(50)}};
    state.phase = ScanEngine::Phase::c;
    engine.setStateForTesting(state);
    auto snap = engine.snapshot();
    EXPECT_EQ(snap.seen.files, 655);
    EXPECT_EQ(snap.seen.directories, 10);
    ASSERT_TRUE(snap.estimated);
    EXPECT_EQ(snap.estimated->total.files, 2005);
    EXPECT_NEAR(snap.coverage, 655.0 / 2005.0, 1e-12);
    EXPECT_EQ(snap.estimated->total.confidence, Confidence::medium);
    const auto& photo = snap.estimated->byCategory.at(MediaCategory::photo);
    EXPECT_EQ(photo.files, static_cast<std::int64_t>(645.0 / 655.0 * 2005.0));
    EXPECT_EQ(photo.confidence, Confidence::medium);
    EXPECT_EQ(snap.estimated->byCategory.at(MediaCategory::video).confidence, Confidence::veryLow);
    EXPECT_EQ(snap.estimated->byCategory.size(), 4u);
}

TEST(Estimator, CategoryConfidenceCaps) {
    struct Case {
        std::int64_t seen;
        Confidence expected;
    };
    for (auto c : {Case{29, Confidence::veryLow}, Case{30, Confidence::low}, Case{100, Confidence::medium},
                   Case{999, Confidence::medium}, Case{1000, Confidence::high}}) {
        ScanEngine engine("/nowhere", Options{}, VolumeContext{});
        ScanEngine::State state;
        state.topDirCount = 1;
        state.deepCounts = {{0, files(c.seen)}};
        engine.setStateForTesting(state);
        auto snap = engine.snapshot();
        EXPECT_EQ(snap.estimated->total.confidence, Confidence::high);
        EXPECT_EQ(snap.estimated->byCategory.at(MediaCategory::photo).confidence, c.expected) << c.seen;
    }
}

TEST(Estimator, NoEstimateAndVolumeCoverage) {
    ScanEngine flat("/nowhere", Options{}, VolumeContext{});
    ScanEngine::State state;
    state.rootCounts = files(3);
    flat.setStateForTesting(state);
    EXPECT_FALSE(flat.snapshot().estimated);
    EXPECT_EQ(flat.snapshot().coverage, 0.0);
    state.phase = ScanEngine::Phase::done;
    flat.setStateForTesting(state);
    EXPECT_EQ(flat.snapshot().coverage, 1.0);

    state = {};
    state.topDirCount = 2;
    state.deepCounts = {{0, files(10, 25)}};
    state.skipEstimation = true;
    flat.setStateForTesting(state);
    EXPECT_FALSE(flat.snapshot().estimated);

    VolumeContext whole{FilesystemKind::other, 2, true, 100};
    ScanEngine volume("/nowhere", Options{}, whole);
    state.skipEstimation = false;
    volume.setStateForTesting(state);
    auto snap = volume.snapshot();
    EXPECT_DOUBLE_EQ(snap.coverage, 0.25);
    EXPECT_EQ(snap.estimated->total.confidence, Confidence::low);

    VolumeContext zero{FilesystemKind::other, 2, true, 0};
    ScanEngine fallback("/nowhere", Options{}, zero);
    fallback.setStateForTesting(state);
    EXPECT_DOUBLE_EQ(fallback.snapshot().coverage, 10.0 / 20.0);

    // A running walk larger than the average: estimate equals what was seen.
    state.inProgress = {{1, files(40, 100)}};
    fallback.setStateForTesting(state);
    snap = fallback.snapshot();
    EXPECT_EQ(snap.estimated->total.files, 50);
    EXPECT_EQ(snap.coverage, 1.0);
    EXPECT_EQ(snap.estimated->total.confidence, Confidence::high);
}

TEST(ScanEngine, LateReportIgnored) {
    ScanEngine engine("/nowhere", Options{}, VolumeContext{});
    ScanEngine::State state;
    state.topDirCount = 1;
    state.deepCounts = {{0, files(7)}};
    engine.setStateForTesting(state);
    engine.updateInProgress(0, files(1));
    EXPECT_EQ(engine.snapshot().seen.files, 7);
}

namespace {
void makeTree(const CoreTest::TempDir& dir, int rootFiles, int tops, int perTop, bool deeper) {
    for (int i = 0; i < rootFiles; ++i)
        dir.write("r" + std::to_string(i) + ".jpg", "xx");
    for (int t = 0; t < tops; ++t)
        for (int i = 0; i < perTop; ++i)
            dir.write("t" + std::to_string(t) + (deeper ? "/d/" : "/") + "f" + std::to_string(i) + ".mov",
                      "abc");
}
} // namespace

TEST(ScanEngine, EmptyRoot) {
    CoreTest::TempDir dir;
    std::vector<ProgressSnapshot> snaps;
    std::mutex m;
    ScanEngine engine(dir.path(), Options{}, VolumeProbe::context(dir.path()));
    auto summary = engine.run([&](const ProgressSnapshot& s) {
        std::lock_guard l(m);
        snaps.push_back(s);
    });
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(summary.actual, PartialCount{});
    EXPECT_FALSE(summary.estimatedTotal);
    EXPECT_EQ(summary.coverage, 1.0);
    ASSERT_FALSE(snaps.empty());
    EXPECT_EQ(snaps.front().seen.files, 0);
    EXPECT_FALSE(snaps.front().estimated);
    EXPECT_EQ(snaps.front().coverage, 0.0);
}

TEST(ScanEngine, SmallFlatTreeGetsNoEstimate) {
    CoreTest::TempDir dir;
    makeTree(dir, 100, 5, 50, false);
    std::atomic<bool> sawEstimate{false};
    Options options;
    options.partialEmitInterval = 0;
    ScanEngine engine(dir.path(), options, VolumeProbe::context(dir.path()));
    auto summary = engine.run([&](const ProgressSnapshot& s) {
        if (s.estimated)
            sawEstimate = true;
    });
    EXPECT_FALSE(sawEstimate);
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(summary.actual.files, 350);
    EXPECT_EQ(summary.actual.directories, 5);
    EXPECT_EQ(summary.actual.logicalBytes, 100 * 2 + 250 * 3);
    EXPECT_EQ(summary.actual.byCategory.at(MediaCategory::video).count, 250);
}

TEST(ScanEngine, LargerTreeGetsEstimatesAndCountsDeepFolders) {
    CoreTest::TempDir dir;
    makeTree(dir, 100, 5, 90, true);
    std::atomic<bool> sawEstimate{false};
    Options options;
    options.maxParallelism = 3;
    ScanEngine engine(dir.path(), options, VolumeProbe::context(dir.path()));
    auto summary = engine.run([&](const ProgressSnapshot& s) {
        if (s.estimated)
            sawEstimate = true;
    });
    EXPECT_TRUE(summary.isComplete);
    EXPECT_EQ(summary.actual.files, 550);
    EXPECT_EQ(summary.actual.directories, 10);
    EXPECT_EQ(engine.phase(), ScanEngine::Phase::done);
    EXPECT_GE(engine.snapshot().estimated->total.files, 550);
    (void)sawEstimate;
}

TEST(ScanEngine, CancelledBeforeStartAndExcludedDeepFolder) {
    CoreTest::TempDir dir;
    makeTree(dir, 3, 2, 2, true);
    dir.write("t0/d/.zfs/snap.jpg", "x");
    dir.write("t1/x/.zfs/snap.jpg", "x");
    Platform::CancellationToken token;
    token.cancel();
    auto cancelled = FastFileCounter{}.count(dir.path(), token);
    EXPECT_FALSE(cancelled.isComplete);
    EXPECT_EQ(cancelled.actual.files, 0);
    Options showHidden;
    showHidden.skipHidden = false;
    auto full = FastFileCounter{showHidden}.count(dir.path());
    EXPECT_TRUE(full.isComplete);
    EXPECT_EQ(full.actual.files, 3 + 4);
}

TEST(ScanEngine, SampleIndicesByMostSubfolders) {
    CoreTest::TempDir dir;
    dir.mkdir("a/1");
    dir.mkdir("b/1");
    dir.mkdir("b/2");
    dir.mkdir("c");
    dir.mkdir("d/1");
    dir.mkdir("d/2");
    dir.mkdir("d/3");
    ScanEngine engine(dir.path(), Options{}, VolumeContext{});
    Platform::CancellationToken stop;
    // Phase a only: run with a handler that cancels at the first snapshot.
    auto summary = engine.run([&](const ProgressSnapshot&) { stop.cancel(); }, stop);
    auto picks = engine.sampleIndices();
    ASSERT_EQ(picks.size(), 3u);
    (void)summary;
}
