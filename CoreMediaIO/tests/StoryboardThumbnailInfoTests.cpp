#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "CoreMediaIO/Web/StoryboardThumbnailInfo.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;
using nlohmann::json;

TEST(StoryboardThumbnailInfoTest, TilesFromTimesRowByRow) {
    EXPECT_FALSE(StoryboardThumbnailInfo::make(nullptr, std::vector<CMTime>{}, "/s/sheet.jpg", 160, 90, 10, 10));
    const auto three = StoryboardThumbnailInfo::make(
        nullptr, {CMTime::make(0, 600), CMTime::make(600, 600), CMTime::make(1500, 600)}, "/s/sheet.jpg", 160, 90, 10, 10);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->tiles, (std::vector<ThumbnailStoryboardTile>{{0, 0, 0}, {1, 160, 0}, {2.5, 320, 0}}));
    EXPECT_EQ(three->url, "file:///s/sheet.jpg");

    std::vector<CMTime> times;
    for (int k = 0; k < 24; ++k)
        times.push_back(CMTime::make(k, 1));
    const auto many = StoryboardThumbnailInfo::make(nullptr, times, "/s/a b.jpg", 160, 90, 10, 10);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->tiles[23], (ThumbnailStoryboardTile{23, 480, 180}));
    EXPECT_EQ(many->url, "file:///s/a%20b.jpg");
}

TEST(StoryboardThumbnailInfoTest, JSONForm) {
    const auto info = *StoryboardThumbnailInfo::make(nullptr, {CMTime::make(1, 2)}, "/s/sheet.jpg", 16, 9, 10, 10);
    const json j = info;
    EXPECT_EQ(j, json::parse(R"({"url":"file:///s/sheet.jpg","tileWidth":16,"tileHeight":9,
                                 "tiles":[{"startTime":0.5,"x":0,"y":0}]})"));
    EXPECT_EQ(j.get<StoryboardThumbnailInfo>(), info);

    auto completed = info;
    completed.summaryDurationValue = 3000;
    completed.summaryTimescale = 600;
    completed.summaryFrameCount = 100;
    const json full = completed;
    EXPECT_EQ(full["summaryFrameCount"], 100);
    EXPECT_EQ(full.get<StoryboardThumbnailInfo>(), completed);

    auto extra = j;
    extra["other"] = "ignored";
    extra["summaryFrameCount"] = 7;
    EXPECT_EQ(extra.get<StoryboardThumbnailInfo>().summaryFrameCount, 7);

    for (const char* key : {"url", "tileWidth", "tileHeight", "tiles"}) {
        auto broken = j;
        broken.erase(key);
        EXPECT_THROW(broken.get<StoryboardThumbnailInfo>(), json::exception) << key;
    }
    auto wrongType = j;
    wrongType["tileWidth"] = "16";
    EXPECT_THROW(wrongType.get<StoryboardThumbnailInfo>(), json::exception);
    auto badTile = j;
    badTile["tiles"][0].erase("y");
    EXPECT_THROW(badTile.get<StoryboardThumbnailInfo>(), json::exception);
    auto badOptional = j;
    badOptional["summaryTimescale"] = 1.5;
    EXPECT_THROW(badOptional.get<StoryboardThumbnailInfo>(), json::exception);
}

TEST(StoryboardThumbnailInfoTest, PrepareOutputLocation) {
    QuilloTest::TempDir dir{"storyboard"};
    const auto nested = dir / "a/b/sheet.jpg";
    prepareOutputLocation(nested);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
    EXPECT_FALSE(std::filesystem::exists(nested));

    std::ofstream(nested) << "old";
    prepareOutputLocation(nested);
    EXPECT_FALSE(std::filesystem::exists(nested));

    std::filesystem::create_directories(nested / "inner");
    std::ofstream(nested / "inner" / "f") << "x";
    prepareOutputLocation(nested);
    EXPECT_FALSE(std::filesystem::exists(nested));

    // A link is replaced, never its target.
    std::ofstream(dir / "target.jpg") << "keep";
    std::filesystem::create_symlink(dir / "target.jpg", nested);
    prepareOutputLocation(nested);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nested)));
    EXPECT_TRUE(std::filesystem::exists(dir / "target.jpg"));
}
