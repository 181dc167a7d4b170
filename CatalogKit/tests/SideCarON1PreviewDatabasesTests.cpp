#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <leveldb/db.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ON1PreviewDatabases.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

void writeIndex(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* raw = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, path.string(), &raw).ok());
    std::unique_ptr<leveldb::DB> db(raw);
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, value).ok());
}

struct Index {
    QuilloTest::TempDir dir;
    fs::path source = dir / "Database.db";
    fs::path copies = dir / "cache";
    Index() {
        writeIndex(source, {{"A3", R"({"exists":true,"id":"p1","dimensions":{"w":640,"h":480}})"},
                            {"B3", R"({"exists":false,"id":"p2"})"},
                            {"C3", R"({"exists":true})"},
                            {"D3", "\xff\xfe"}});
    }
};

} // namespace

TEST(SideCarON1PreviewDatabases, LooksUpPreviewsByVersion) {
    CatalogKitTest::CatalogKitLogCapture log;
    Index index;
    auto databases = ON1PreviewDatabases::make(index.source, index.copies);
    ASSERT_TRUE(databases);
    EXPECT_EQ(databases->getPreviewData("A"), (ON1PreviewData{"p1", 480, 640}));
    EXPECT_FALSE(databases->getPreviewData("B"));
    EXPECT_EQ(databases->getPreviewData("C"), (ON1PreviewData{"", std::nullopt, std::nullopt}));
    EXPECT_FALSE(databases->getPreviewData("D"));
    EXPECT_FALSE(databases->getPreviewData("Z"));
    EXPECT_TRUE(log.contains("[ON1PreviewDatabases] no preview for Z"));
    EXPECT_TRUE(log.contains("[ON1PreviewDatabases] exists is false for B"));
}

TEST(SideCarON1PreviewDatabases, OneCopyIsSharedAndRemovedWithTheLastUser) {
    CatalogKitTest::CatalogKitLogCapture log;
    Index index;
    auto first = ON1PreviewDatabases::make(index.source, index.copies);
    ASSERT_TRUE(first);
    const auto copy = first->copiedDbPath();
    EXPECT_EQ(copy, index.copies / "Quillo" / "ON1PREVIEW.db");
    EXPECT_TRUE(fs::exists(copy));
    auto second = ON1PreviewDatabases::make(index.source, index.copies);
    ASSERT_TRUE(second);
    EXPECT_EQ(ON1PreviewDatabases::instanceCount(), 2);
    EXPECT_TRUE(log.contains("[ON1PreviewDatabases] Get ON1PreviewDatabases. Count: 2"));
    first.reset();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(second->getPreviewData("A"));
    second.reset();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(ON1PreviewDatabases::instanceCount(), 0);
}

TEST(SideCarON1PreviewDatabases, AMissingIndexGivesNoObjectAndLeavesTheCountAlone) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    EXPECT_FALSE(ON1PreviewDatabases::make(dir / "nothing", dir / "cache"));
    EXPECT_EQ(ON1PreviewDatabases::instanceCount(), 0);
    EXPECT_TRUE(log.contains("[ON1PreviewDatabases] Can't open or copy Preview database from"));
}

TEST(SideCarON1PreviewDatabases, ClosingWhileLookUpsRunIsSafe) {
    CatalogKitTest::CatalogKitLogCapture log;
    Index index;
    for (int round = 0; round < 5; ++round) {
        auto databases = ON1PreviewDatabases::make(index.source, index.copies);
        ASSERT_TRUE(databases);
        std::atomic<bool> go{true};
        std::atomic<int> answered{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i)
            readers.emplace_back([&] {
                while (go)
                    if (databases->getPreviewData("A"))
                        ++answered;
            });
        while (answered < 10)
            std::this_thread::yield();
        databases->close();
        EXPECT_FALSE(databases->getPreviewData("A"));
        go = false;
        for (auto& reader : readers)
            reader.join();
        EXPECT_FALSE(fs::exists(databases->copiedDbPath()));
    }
    EXPECT_EQ(ON1PreviewDatabases::instanceCount(), 0);
}
