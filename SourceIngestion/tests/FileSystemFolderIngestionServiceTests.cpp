#include <gtest/gtest.h>

#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;

namespace {

class FolderIngestionTest : public ::testing::Test {
protected:
    SourceAggregate saveSource(Persistence::SourceType type) {
        auto source = SourceAggregate::makeSource("file:///photos/trip/", type);
        return repository->save(SourceAggregate(
            source, Persistence::Volume::make("/", "Root", "ROOT"), {},
            {SourceFileSystemFolderAggregate(std::nullopt, std::nullopt, "/photos/trip", std::nullopt, std::nullopt)}));
    }
    std::shared_ptr<SourceFileSystemFolderHelper> helperFor(const SourceAggregate& saved) {
        std::vector<Persistence::SourceFileSystemFolder> roots;
        for (const auto& f : saved.sourceFileSystemFolders)
            roots.push_back(f.sourceFileSystemFolder());
        service.createHelper(saved.source, roots);
        return service.helper(saved.source.internalUuid());
    }
    std::int64_t folderCount() {
        return *app.read([](Database& db) { return db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM fileSystemFolder"); });
    }

    MigratedAppDatabase app;
    std::shared_ptr<GRDBSourceProcessingRepository> repository =
        std::make_shared<GRDBSourceProcessingRepository>(app.connection);
    FileSystemFolderIngestionService service{repository};
};

} // namespace

TEST_F(FolderIngestionTest, FilesMastersUnderTheirFoldersCreatingMissingOnes) {
    auto saved = saveSource(Persistence::SourceType::Unknown);
    auto rootId = saved.sourceFileSystemFolders.at(0).fsFolderAggregate().id;
    auto helper = helperFor(saved);

    EXPECT_EQ(helper->getFolder("/photos/trip/a.jpg"), rootId);
    auto [rootAgain, none] = helper->addFolder("/photos/trip/a.jpg", true);
    EXPECT_EQ(rootAgain, rootId);
    EXPECT_TRUE(none.empty());

    auto [id, created] = helper->addFolder("/photos/trip/A/B/b.jpg", true);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].relativePath, "A");
    EXPECT_EQ(created[0].level, 1);
    EXPECT_EQ(created[1].relativePath, "A/B");
    EXPECT_EQ(created[1].level, 2);
    EXPECT_EQ(created[1].parentId, created[0].id);
    EXPECT_EQ(id, created[1].id);
    EXPECT_EQ(helper->getFolder("/photos/trip/A/B/c.jpg"), id);

    helper->addFolder("/photos/trip/A/C/c.jpg", false);
    EXPECT_EQ(folderCount(), 4);
    // A fresh helper reads the stored tree and has touched nothing yet.
    auto fresh = helperFor(saved);
    EXPECT_EQ(fresh->untouchedFolderIds().size(), 3u);
    fresh->addFolder("/photos/trip/A/B/x.jpg", true);
    auto untouched = fresh->untouchedFolderIds();
    ASSERT_EQ(untouched.size(), 1u) << "A and A/B are touched, A/C is not";
    EXPECT_NE(untouched[0], id);
    EXPECT_THROW(fresh->getFolder("/elsewhere/x.jpg"), FileSystemFolderIngestionError);

    service.releaseHelper(saved.source.internalUuid());
    EXPECT_THROW(service.helper(saved.source.internalUuid()), FileSystemFolderIngestionError);
}

TEST_F(FolderIngestionTest, AFolderSourceNeverCreatesFoldersItselfButTakesItsFolderList) {
    auto saved = saveSource(Persistence::SourceType::Finder);
    auto helper = helperFor(saved);
    try {
        helper->addFolder("/photos/trip/A/a.jpg", true);
        FAIL();
    } catch (const FileSystemFolderIngestionError& e) {
        EXPECT_EQ(e.code(), FileSystemFolderIngestionError::Code::shouldNotCreateFSFolderWithoutIt);
    }
    auto [folders, deleted] =
        helper->updateFoldersList({{"/photos/trip/A", "NA", std::nullopt}, {"/photos/trip/A/B", "NB", "NA"}}, true);
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_TRUE(deleted.empty());
    auto [id, created] = helper->addFolder("/photos/trip/A/B/b.jpg", true);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(id);
    EXPECT_EQ(folderCount(), 3);
}
