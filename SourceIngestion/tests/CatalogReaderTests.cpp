#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

CatalogVolume volumeAt(const std::string& path, const std::string& uuid) {
    return CatalogVolume(path, uuid, uuid, uuid, true, path);
}

// Volumes known by their mount point; a folder lies on the longest one that prefixes it.
std::optional<CatalogVolume> volumeOfPath(const std::filesystem::path& path) {
    for (auto mount : {"/mnt/new", "/mnt/a", "/"})
        if (path.string().starts_with(mount))
            return volumeAt(mount, std::string("V") + mount);
    return std::nullopt;
}

std::shared_ptr<CatalogReader> readerOver(std::shared_ptr<CatalogHelper> helper,
                                          std::shared_ptr<Platform::Logger> logger = nullptr) {
    return CatalogReader::make(std::move(helper), std::move(logger), volumeOfPath,
                               [](const std::filesystem::path& url) { return volumeOfPath(url); });
}

class PhotoMaster : public MasterDefinition {
public:
    explicit PhotoMaster(std::string uuid) : uuid_(std::move(uuid)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string uuid_;
};

class VideoMaster : public VideoMasterDefinition {
public:
    explicit VideoMaster(std::string uuid) : uuid_(std::move(uuid)) {}
    std::string uuid() const override { return uuid_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string uuid_;
};

} // namespace

TEST(CatalogReader, HelpersWithoutTriggerOrIncrementalVersionsAreRefused) {
    try {
        CatalogReader::make(std::make_shared<TriggerOnlyHelper>("/photos/Photos.photoslibrary"));
        FAIL() << "must throw";
    } catch (const CatalogReaderError& e) {
        EXPECT_EQ(e.code(), CatalogReaderError::Code::incompatible);
        EXPECT_EQ(e.subject(), "/photos/Photos.photoslibrary");
    }
}

TEST(CatalogReader, QueueLabelNamesTheCatalog) {
    auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/Photos.photoslibrary"));
    EXPECT_EQ(reader->masterQueueLabel(), "masters-reader-Photos");
    EXPECT_FALSE(reader->quickFingerprint());
    EXPECT_FALSE(reader->supportsChangeComparison());
    EXPECT_EQ(reader->checkIncrementalSource(Platform::Date{}, std::nullopt), NeedSyncResult::noSyncNeeded());
    EXPECT_EQ(reader->checkIncrementalSource(Platform::Date{}, std::nullopt, {{"/a.jpg", ExplainedFileState{}}}),
              NeedSyncResult::noSyncNeeded());
    EXPECT_FALSE(reader->incrementalChange(Platform::Date{}, std::nullopt, nullptr));
    EXPECT_NO_THROW(reader->throwIfMasterReadInterrupted());
}

TEST(CatalogReader, WithoutVolumesEveryMasterFolderIsUncovered) {
    auto reader = readerOver(std::make_shared<FakeCatalogHelper>("/photos/a.lrcat"));
    reader->loadVolumes();
    EXPECT_FALSE(reader->rootFilesVolume());
    EXPECT_TRUE(reader->mastersFilesVolumes().empty());
    EXPECT_FALSE(reader->fileVolume("/photos/2020"));
}

TEST(CatalogReader, DeeperVolumesWinAndLookupsAreMemoised) {
    auto reader = readerOver(std::make_shared<FakeCatalogHelper>("/photos/a.lrcat"));
    auto& volumes = reader->volumeStorage();
    volumes.setMastersFilesVolumes({volumeAt("/Volumes/Photos", "P"), volumeAt("/Volumes/Photos/Archive", "A")});
    EXPECT_EQ(volumes.sortedPaths(), (std::vector<std::string>{"/Volumes/Photos/Archive", "/Volumes/Photos"}));
    EXPECT_EQ(reader->fileVolume("/Volumes/Photos/Archive/2020")->volumeUUID(), "A");
    EXPECT_EQ(reader->fileVolume("/Volumes/Photos")->volumeUUID(), "P");
    // Substring containment: a volume path anywhere in the folder path covers it.
    EXPECT_EQ(reader->fileVolume("/Users/x/Volumes/Photos/b")->volumeUUID(), "P");
    volumes.setMastersFilesVolumes({});
    EXPECT_EQ(reader->fileVolume("/Volumes/Photos/Archive/2020")->volumeUUID(), "A"); // memo survives
    EXPECT_FALSE(reader->fileVolume("/Volumes/Photos/Other"));
}

TEST(CatalogReader, LaterVolumesOfOnePathReplaceEarlierOnes) {
    auto reader = readerOver(std::make_shared<FakeCatalogHelper>("/photos/a.lrcat"));
    reader->volumeStorage().setMastersFilesVolumes({volumeAt("/V", "first"), volumeAt("/V", "second")});
    auto all = reader->mastersFilesVolumes();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].volumeUUID(), "second");
}

TEST(CatalogReader, UncoveredFoldersResolveToTheirVolumeUnderItsOwnPath) {
    auto reader = readerOver(std::make_shared<FakeCatalogHelper>("/photos/a.lrcat"));
    EXPECT_EQ(reader->resolveFileVolume("/mnt/new/shoot/day1").volumeUUID(), "V/mnt/new");
    EXPECT_TRUE(reader->volumeStorage().mastersFilesVolume("/mnt/new"));
    EXPECT_EQ(reader->fileVolume("/mnt/new/other")->volumeUUID(), "V/mnt/new");
    auto noVolume = CatalogReader::make(
        std::make_shared<FakeCatalogHelper>("/photos/a.lrcat"), nullptr,
        [](const std::filesystem::path&) { return std::optional<CatalogVolume>(); },
        [](const std::filesystem::path&) { return std::optional<CatalogVolume>(); });
    try {
        noVolume->resolveFileVolume("/nowhere");
        FAIL() << "must throw";
    } catch (const CatalogReaderError& e) {
        EXPECT_EQ(e.code(), CatalogReaderError::Code::failedToResolveFileVolume);
        EXPECT_EQ(e.subject(), "/nowhere");
    }
}

TEST(CatalogReader, VersionsAreReadOnceAndDroppedWithTheirMaster) {
    auto helper = std::make_shared<FakeCatalogHelper>("/photos/a.lrcat");
    auto reader = readerOver(helper);
    MasterMediaDefinitionPtr photo = std::make_shared<PhotoMaster>("M1");
    reader->storeMaster(photo);
    EXPECT_TRUE(reader->getVersions(photo));
    EXPECT_TRUE(reader->getVersions(photo));
    EXPECT_EQ(helper->versionReads.load(), 1);
    reader->releaseMaster("M1");
    EXPECT_EQ(reader->cachedMaster("M1"), nullptr);
    EXPECT_TRUE(reader->getVersions(photo));
    EXPECT_EQ(helper->versionReads.load(), 2);
    // A video of a helper without video versions gets an empty list, cached.
    MasterMediaDefinitionPtr video = std::make_shared<VideoMaster>("V1");
    auto versions = reader->getVersions(video);
    ASSERT_TRUE(versions);
    EXPECT_TRUE(versions->empty());
    EXPECT_TRUE(reader->sharedStorage().versions("V1"));
    // Releasing a master that was never cached still drops its versions.
    reader->releaseMaster("V1");
    EXPECT_FALSE(reader->sharedStorage().versions("V1"));
}

TEST(CatalogReader, ExpectedCountAddsPhotosAndVideos) {
    auto helper = std::make_shared<FakeCatalogHelper>("/photos/a.lrcat");
    auto reader = readerOver(helper);
    EXPECT_FALSE(reader->expectedMastersCount());
    CatalogInfo info(CatalogType::lightroom(), std::nullopt);
    info.photoCount = CatalogPhotoCount{2, 3, 1, 9, 9};
    helper->info = info;
    EXPECT_EQ(reader->expectedMastersCount(), 6);
    info.videoCount = CatalogVideoCount{1, 1, 1, 9};
    helper->info = info;
    EXPECT_EQ(reader->expectedMastersCount(), 9);
}

struct RootCase {
    const char* name;
    std::vector<std::string> roots;
    std::vector<std::string> expected;
};

TEST(CatalogReader, RootFolderPathsReduceToCommonFoldersPerVolume) {
    const std::vector<RootCase> cases = {
        {"siblings", {"/Volumes/P/A/x", "/Volumes/P/A/y"}, {"/Volumes/P/A"}},
        {"nothing in common", {"/Users/me/A", "/opt/B"}, {"/"}},
        {"trailing slashes", {"/Users/me/A///", "/Users/me/A/b/"}, {"/Users/me/A"}},
        {"one root", {"/Users/me/A"}, {"/Users/me/A"}},
        {"two volumes", {"/mnt/a/x", "/home/y"}, {"/home/y", "/mnt/a/x"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto helper = std::make_shared<FakeCatalogHelper>("/photos/a.lrcat");
        for (auto& root : c.roots)
            helper->rootFolders.push_back({root});
        auto paths = readerOver(helper)->getRootFolderPaths();
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.expected);
    }
    auto folder = std::make_shared<FakeCatalogHelper>("/photos/folder");
    folder->type = CatalogType::fileSystem();
    EXPECT_EQ(readerOver(folder)->getRootFolderPaths(), std::vector<std::string>{"/photos/folder"});
}

TEST(CatalogReader, MissingStructureCapabilitiesOnlyWarn) {
    QuilloTest::RecordingLogger log;
    auto reader = readerOver(std::make_shared<FakeCatalogHelper>("/photos/a.lrcat"), log.logger());
    reader->loadAlbums();
    reader->loadFolders();
    reader->loadProjects();
    reader->loadFaces();
    reader->loadKeywords();
    for (auto text : {"Catalog has no albums", "Catalog has no folders", "Catalog has no projects",
                      "Catalog has no faces", "Catalog has no keywords"})
        EXPECT_EQ(log.linesContaining(text).size(), 1u) << text;
    EXPECT_TRUE(reader->sharedStorage().organizables().empty());
    QuilloTest::RecordingLogger folderLog;
    auto folder = std::make_shared<FakeCatalogHelper>("/photos/folder");
    folder->type = CatalogType::fileSystem();
    readerOver(folder, folderLog.logger())->loadFolders();
    EXPECT_TRUE(folderLog.lines().empty());
}
