#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Persistence/Utils/QuilloVariables.h"
#include "TestSupport.h"
#include "tests/support/ConfiguredLog.h"

using namespace Persistence;
using PersistenceTests::TempDir;

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

} // namespace

TEST(QuilloVariablesTests, AMissingFileReadsAsNoFlagsAndTheFirstSaveCreatesIt) {
    TempDir dir;
    auto file = dir.path() / "System.plist";
    QuilloVariables variables(dir.path());
    EXPECT_FALSE(variables.rebuildCacheAtLaunch());
    EXPECT_FALSE(variables.isDemoSetup());
    EXPECT_TRUE(variables.updateCacheForSourcesAtLaunch().empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    variables.requestRebuildCacheAtLaunch();
    variables.setUpdateCacheForSourcesAtLaunch({3, std::nullopt, 7});
    variables.setDemoSetup(true);
    variables.setDouble(2.5, "Ratio");
    variables.setString("x", "Name");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(contents(file).find("<key>RebuildCacheAtLaunch</key>"), std::string::npos);

    QuilloVariables reread(dir.path());
    EXPECT_TRUE(reread.rebuildCacheAtLaunch());
    EXPECT_EQ(reread.updateCacheForSourcesAtLaunch(), (std::vector<std::int64_t>{3, 7}));
    EXPECT_TRUE(reread.isDemoSetup());
    EXPECT_EQ(reread.doubleForKey("Ratio"), 2.5);
    EXPECT_EQ(reread.stringForKey("Name"), "x");

    reread.clearRebuildCacheAtLaunch();
    reread.clearUpdateCacheForSourcesAtLaunch();
    reread.removeValue("Name");
    QuilloVariables cleared(dir.path());
    EXPECT_FALSE(cleared.rebuildCacheAtLaunch());
    EXPECT_TRUE(cleared.updateCacheForSourcesAtLaunch().empty());
    EXPECT_EQ(cleared.stringForKey("Name"), std::nullopt);
    EXPECT_EQ(cleared.doubleForKey("Ratio"), 2.5);
}

TEST(QuilloVariablesTests, ValuesOfAnotherTypeReadAsAbsentAndUnknownKeysSurvive) {
    TempDir dir;
    auto file = dir.path() / "System.plist";
    writeFile(file, plist("<dict><key>DemoSetup</key><string>yes</string>"
                          "<key>RebuildCacheAtLaunch</key><integer>1</integer>"
                          "<key>UpdateCacheForSourcesAtLaunch</key><array><integer>4</integer><string>5</string></array>"
                          "<key>Other</key><date>2024-01-02T03:04:05Z</date></dict>"));
    QuilloVariables variables(dir.path());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(variables.isDemoSetup());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Demo] : false\n");
    EXPECT_FALSE(variables.rebuildCacheAtLaunch());
    EXPECT_EQ(variables.boolForKey("RebuildCacheAtLaunch"), std::nullopt);
    EXPECT_TRUE(variables.updateCacheForSourcesAtLaunch().empty());
    EXPECT_EQ(variables.stringForKey("DemoSetup"), "yes");
    EXPECT_EQ(variables.doubleForKey("DemoSetup"), std::nullopt);

    variables.setBool(true, "DemoSetup");
    auto text = contents(file);
    EXPECT_NE(text.find("<date>2024-01-02T03:04:05Z</date>"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(QuilloVariables(dir.path()).isDemoSetup());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Demo] : true\n");
}

TEST(QuilloVariablesTests, AFileThatIsNoDictionaryReadsAsEmpty) {
    for (const std::string& text : {plist("<array><string>a</string></array>"), std::string("not a plist")}) {
        TempDir dir;
        writeFile(dir.path() / "System.plist", text);
        QuilloVariables variables(dir.path());
        EXPECT_FALSE(variables.rebuildCacheAtLaunch());
        EXPECT_TRUE(variables.save());
        EXPECT_EQ(QuilloVariables(dir.path()).stringForKey("a"), std::nullopt);
    }
}

TEST(QuilloVariablesTests, AFailedSaveIsLoggedAndKeepsTheValuesInMemory) {
    QuilloTest::ConfiguredLog log;
    TempDir dir;
    auto missing = dir.path() / "gone";
    QuilloVariables variables(missing);
    variables.requestRebuildCacheAtLaunch();
    EXPECT_FALSE(variables.save());
    EXPECT_TRUE(variables.rebuildCacheAtLaunch());
    EXPECT_NE(log.text().find("Could not write the System.plist file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Without a root folder nothing is written and nothing is logged.
    QuilloTest::ConfiguredLog quiet;
    QuilloVariables rootless(std::nullopt);
    rootless.setDemoSetup(true);
    EXPECT_TRUE(rootless.isDemoSetup());
    EXPECT_FALSE(rootless.save());
    EXPECT_EQ(quiet.text().find("System.plist"), std::string::npos);
}

TEST(QuilloVariablesTests, TheLastInstanceToSaveWins) {
    TempDir dir;
    QuilloVariables first(dir.path()), second(dir.path());
    first.setDemoSetup(true);
    second.requestRebuildCacheAtLaunch();
    QuilloVariables reread(dir.path());
    EXPECT_TRUE(reread.rebuildCacheAtLaunch());
    EXPECT_FALSE(reread.isDemoSetup());
}

TEST(QuilloVariablesTests, TheLaunchCheckDeletesTheSearchCacheOnlyWhenAsked) {
    TempDir dir;
    std::vector<std::filesystem::path> cache;
    for (const char* ending : {"sqlite", "sqlite-wal", "sqlite-shm"}) {
        cache.push_back(dir.path() / (std::string("QuilloCache.") + ending));
        writeFile(cache.back(), "x");
    }
    writeFile(dir.path() / "Quillo.sqlite", "x");
    performLaunchCheck(dir.path());
    for (const auto& file : cache)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;

    QuilloVariables(dir.path()).requestRebuildCacheAtLaunch();
    performLaunchCheck(dir.path());
    for (const auto& file : cache)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Quillo.sqlite"));
    EXPECT_FALSE(QuilloVariables(dir.path()).rebuildCacheAtLaunch());
    performLaunchCheck(std::nullopt);
}

TEST(QuilloVariablesTests, TheDataMigrationsViewWritesTheSourcesToUpdate) {
    TempDir dir;
    auto variables = std::make_shared<QuilloVariables>(dir.path());
    QuilloLaunchVariables launch(variables);
    launch.setUpdateCacheForSourcesAtLaunch({5, 9});
    EXPECT_EQ(QuilloVariables(dir.path()).updateCacheForSourcesAtLaunch(), (std::vector<std::int64_t>{5, 9}));
}
