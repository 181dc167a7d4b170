#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;
using Option = CatalogHelperConfigurationOption;

namespace {

class MemoryRepository : public FinderIntegrityRepositoryDelegate {
public:
    void storeIntegrity(const FinderCatalogIntegrity& integrity, Platform::Date) override { stored = integrity; }
    std::optional<FinderCatalogIntegrity> loadIntegrity(const std::string&, bool) override { return stored; }
    std::optional<FinderCatalogIntegrity> stored;
};

class CountingTrigger : public MasterTrigger {
public:
    void trigger(const MasterMediaDefinitionPtr& object, double) override {
        std::lock_guard lock(mutex);
        uuids.insert(object->uuid());
    }
    void trigger(CatalogError::CatalogReadError) override {}
    std::mutex mutex;
    std::set<std::string> uuids;
};

// 40 folders of 3 sub-folders, 25 files each: JPEGs, RAW+JPEG pairs, PNGs,
// text files that are no media, and one XMP sidecar. 3,000 files.
struct GeneratedTree {
    QuilloTest::TempDir dir;
    std::size_t images = 0;
    GeneratedTree() {
        for (int d = 0; d < 40; ++d)
            for (int s = 0; s < 3; ++s) {
                const auto folder = dir.path() / ("d" + std::to_string(d)) / ("s" + std::to_string(s));
                fs::create_directories(folder);
                for (int f = 0; f < 25; ++f) {
                    const auto stem = folder / ("IMG_" + std::to_string(f));
                    if (f < 10) {
                        std::ofstream(stem.string() + ".CR2") << "raw";
                        std::ofstream(stem.string() + ".JPG") << "jpg";
                        images += 2;
                        ++f;
                    } else if (f < 20) {
                        std::ofstream(stem.string() + ".png") << "png";
                        ++images;
                    } else {
                        std::ofstream(stem.string() + ".txt") << "notes";
                    }
                }
            }
        std::ofstream(dir.path() / "d0/s0/IMG_0.xmp") << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    }
};

CatalogHelperConfiguration noFileReading() {
    return CatalogHelperConfiguration{Option(Option::Kind::skipReadMetadataFromDisk),
                                      Option(Option::Kind::skipReadRawDataFromDisk)};
}

} // namespace

TEST(FinderCatalogTree, AGeneratedTreeLoadsScansAndSurvivesVanishingAndUnreadableParts) {
    GeneratedTree tree;
    auto repo = std::make_shared<MemoryRepository>();
    auto first = FinderCatalogHelper::make(tree.dir.path().string(), noFileReading());
    ASSERT_TRUE(first);
    first->integrityRepositoryDelegate = repo;
    ASSERT_TRUE(first->load(CatalogLoadingHint::standard));
    EXPECT_EQ(first->mastersById().size(), tree.images);
    EXPECT_EQ(first->organizationFoldersById().size(), 40u + 120u);
    EXPECT_EQ(first->readFolders().size(), 1u + 40u + 120u);
    EXPECT_EQ(first->sideCarsByMediaPath().size(), 1u);

    auto trigger = std::make_shared<CountingTrigger>();
    first->setTarget(trigger);
    const auto masters = first->masters(nullptr);
    EXPECT_EQ(masters.size(), tree.images);
    EXPECT_EQ(trigger->uuids.size(), tree.images);
    EXPECT_EQ(first->allFSVersions().size(), tree.images);
    const auto xmpVersion = first->fsVersion(first->integrity().file(tree.dir.path() / "d0/s0/IMG_0.CR2")->uuid);
    ASSERT_TRUE(xmpVersion);
    EXPECT_EQ(xmpVersion->sideCarType, SideCarType::xmp);
    EXPECT_TRUE(first->fsFolder(xmpVersion->uuid));
    first->saveIntegrity();
    ASSERT_TRUE(repo->stored);

    // The next load: one file vanishes between the listing and its reading,
    // one sub-folder cannot be listed.
    auto second = FinderCatalogHelper::make(tree.dir.path().string(), noFileReading());
    second->integrityRepositoryDelegate = repo;
    const auto vanishing = tree.dir.path() / "d3/s1/IMG_12.png";
    const auto unreadable = tree.dir.path() / "d7/s2";
    second->readResourceValues = [vanishing](const fs::path& url) -> std::optional<Core::URLResourceValues> {
        if (url == vanishing)
            return std::nullopt;
        return Core::readResourceValues(url, Core::RecursiveFoldersScanner::extendedResourceKeys());
    };
    second->listFolder = [unreadable](const fs::path& folder) -> std::optional<std::vector<fs::path>> {
        if (folder == unreadable)
            return std::nullopt;
        return FinderCatalogHelper::listFolderOnDisk(folder);
    };
    ASSERT_TRUE(second->load(CatalogLoadingHint::standard));
    const std::size_t inUnreadable = 10 + 10; // five pairs and ten PNGs
    EXPECT_EQ(second->mastersById().size(), tree.images - 1 - inUnreadable);
    EXPECT_FALSE(second->readFolders().contains(unreadable));
    EXPECT_TRUE(second->foldersUrls().contains(unreadable));

    // The uuids of the first load are kept.
    for (const auto& [uuid, master] : second->mastersById())
        EXPECT_EQ(repo->stored->file(master.url)->uuid, uuid) << master.url;

    // Only the vanished file counts as deleted: the unreadable folder's files do not.
    const auto since = Platform::now();
    const auto deleted = second->deletedMasters(since, std::nullopt);
    const auto vanishedUuid = repo->stored->file(vanishing)->uuid;
    if (deleted.kind == ChangedEntities::Kind::exact || deleted.kind == ChangedEntities::Kind::some) {
        EXPECT_TRUE(deleted.uuids.contains(vanishedUuid));
        for (const auto& uuid : deleted.uuids) {
            const auto it = std::find_if(repo->stored->files().begin(), repo->stored->files().end(),
                                         [&](const FinderFile& f) { return f.uuid == uuid; });
            ASSERT_NE(it, repo->stored->files().end());
            EXPECT_FALSE(repo->stored->url(*it)->string().starts_with(unreadable.string() + "/")) << uuid;
        }
    } else {
        ADD_FAILURE() << "deletions should be known: " << deleted.description();
    }
    EXPECT_TRUE(second->needsSync(since, std::nullopt).needsSync);
}

TEST(FinderCatalogTree, AnUnchangedTreeNeedsNoSync) {
    QuilloTest::TempDir dir;
    dir.write("a/IMG_1.JPG", "x");
    dir.write("a/IMG_1.CR2", "y");
    dir.write("b.png", "z");
    auto repo = std::make_shared<MemoryRepository>();
    auto first = FinderCatalogHelper::make(dir.path().string(), {});
    first->integrityRepositoryDelegate = repo;
    first->load(CatalogLoadingHint::standard);
    first->saveIntegrity();
    auto second = FinderCatalogHelper::make(dir.path().string(), {});
    second->integrityRepositoryDelegate = repo;
    second->prepareForChangeDetection();
    const auto later = Platform::now();
    EXPECT_FALSE(second->needsSync(later, std::nullopt).needsSync);
    EXPECT_FALSE(second->computeNeedSyncFast(later, std::nullopt, false).needsSync);
    dir.write("a/new.jpg", "n");
    EXPECT_TRUE(second->computeNeedSyncFast(later, std::nullopt, false).needsSync);
}

TEST(FinderCatalogTree, OurOwnAnnouncedWriteNeedsNoSyncByItself) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    auto repo = std::make_shared<MemoryRepository>();
    auto first = FinderCatalogHelper::make(dir.path().string(), {});
    first->integrityRepositoryDelegate = repo;
    first->load(CatalogLoadingHint::standard);
    first->saveIntegrity();
    const auto since = Platform::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    dir.write("a.jpg", "xy");

    auto second = FinderCatalogHelper::make(dir.path().string(), {});
    second->integrityRepositoryDelegate = repo;
    EXPECT_TRUE(second->computeNeedSyncFast(since, std::nullopt, false).needsSync);
    const auto file = dir.path() / "a.jpg";
    ExplainedFileState state;
    state.contentModificationDate = second->finderFile(file)->contentModificationDate;
    state.size = static_cast<std::int64_t>(fs::file_size(file));
    const std::map<std::string, ExplainedFileState> announced{{normalizedPath(file.string()), state}};
    const auto result = second->computeNeedSyncFast(since, std::nullopt, announced);
    EXPECT_FALSE(result.needsSync);
}
