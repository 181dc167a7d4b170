#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using Module = TavikCatalogKitModule;

namespace {
struct ModuleReset : ::testing::Test {
    void SetUp() override { Module::resetForTesting(); }
    void TearDown() override { Module::resetForTesting(); }
};
} // namespace

TEST(CatalogKitBanner, TheVersionComesFromTheBundleInformation) {
    struct Case {
        nlohmann::json info;
        const char* banner;
        const char* shortBanner;
    };
    const std::vector<Case> cases{
        {{{"CFBundleShortVersionString", "2.4"}}, "CatalogKit Version: 2.4 ", "Tavik CatalogKit v2.4 "},
        {{{"CFBundleShortVersionString", 24}}, "CatalogKit v.?.? ", "CatalogKit v.?.? "},
        {nlohmann::json::object(), "CatalogKit v.?.? ", "CatalogKit v.?.? "},
        {nullptr, "CatalogKit v.?.? ", "CatalogKit v.?.? "},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Module::versionBanner(c.info).starts_with(c.banner)) << Module::versionBanner(c.info);
        EXPECT_TRUE(Module::shortVersionBanner(c.info).starts_with(c.shortBanner));
    }
    EXPECT_TRUE(Module::versionBanner().starts_with("CatalogKit Version: "));
}

TEST_F(ModuleReset, TheFirstLoggerSetUpWins) {
    Module::setupLogger(Platform::LogLevel::info);
    auto host = std::make_shared<Platform::Logger>("host", std::make_shared<spdlog::logger>("host"),
                                                   Platform::LogLevel::info);
    Module::setupLogger(Platform::LogLevel::info, host);
    EXPECT_EQ(catalogKitLogger(), Module::defaultLogger());
    EXPECT_EQ(catalogKitLogger()->name(), "CatalogKitLogger");
}

TEST_F(ModuleReset, AReleasedHostLoggerFallsBackToTheKitsOwn) {
    {
        CatalogKitTest::CatalogKitLogCapture capture;
        EXPECT_EQ(catalogKitLogger(), capture.logger());
        catalogKitLogger()->info("through the host");
        EXPECT_TRUE(capture.contains("through the host"));
        Module::setupLogger(Platform::LogLevel::info); // a second set-up changes nothing
        EXPECT_EQ(catalogKitLogger(), capture.logger());
    }
    Module::resetForTesting();
    {
        auto host = std::make_shared<Platform::Logger>("host", std::make_shared<spdlog::logger>("host"),
                                                       Platform::LogLevel::info);
        Module::setupLogger(Platform::LogLevel::info, host);
        EXPECT_EQ(catalogKitLogger(), host);
    }
    EXPECT_EQ(catalogKitLogger(), Module::defaultLogger());
}

TEST_F(ModuleReset, SharedValuesBeforeTheHostsStartUp) {
    EXPECT_EQ(Module::finderFeatures(), std::vector<Features::Finder>{Features::Finder::XMP});
    EXPECT_FALSE(Module::canWriteInNonRawFiles());
    EXPECT_FALSE(Module::canAlwaysWriteXmp());
    EXPECT_FALSE(Module::configuration());
    EXPECT_EQ(Module::dxoMajorVersions(), (std::vector<std::int64_t>{10, 9, 8, 7, 6, 5}));
    EXPECT_EQ(Module::on1ExportCacheFilesURL().filename(), "Files");
    EXPECT_TRUE(
        Module::on1ExportCacheFilesURL().string().ends_with("ON1/ON1 Photo RAW 2023/ExportCache/Files"));
    EXPECT_TRUE(Module::on1ExportCacheDatabaseURL().string().ends_with(
        "ON1 Photo RAW 2023/ExportCache/Database.db/"));

    Module::setConfiguration(CatalogKitModuleConfiguration{1000});
    Module::canWriteInNonRawFiles() = true;
    EXPECT_EQ(Module::configuration()->maximumNumberOfUserGeneratedUpdatesInAppleChangeAPI, 1000);
    EXPECT_TRUE(Module::canWriteInNonRawFiles());
}

TEST_F(ModuleReset, DxoCacheFoldersFollowTheMajorVersions) {
    Module::libraryCachesURL() = "/home/u/.cache";
    auto folders = Module::dxoCacheFolders();
    ASSERT_EQ(folders.size(), 6u);
    EXPECT_EQ(folders[0].majorVersion, 10);
    EXPECT_EQ(folders[0].previews, std::filesystem::path("/home/u/.cache/com.dxo.PhotoLab10/previews"));
    EXPECT_EQ(folders[0].thumbnails, std::filesystem::path("/home/u/.cache/com.dxo.PhotoLab10/thumbnails"));
    EXPECT_EQ(folders[5].majorVersion, 5);
    Module::dxoMajorVersions().clear();
    EXPECT_TRUE(Module::dxoCacheFolders().empty());
}

TEST_F(ModuleReset, DebugTags) {
    EXPECT_FALSE(Module::isDebugEnabled("AppleScript"));
    Module::enableDebug("AppleScript");
    EXPECT_TRUE(Module::isDebugEnabled("AppleScript"));
    Module::disableDebug("Other");
    EXPECT_TRUE(Module::isDebugEnabled("AppleScript"));
    Module::disableDebug("AppleScript");
    EXPECT_FALSE(Module::isDebugEnabled("AppleScript"));
}

TEST(CatalogKitBundleTexts, TheTableOverridesTheDefault) {
    QuilloTest::TempDir dir("catalogkit-texts");
    dir.write("Localizable.json", R"({"Volume.Internal": "Interne", "broken": 3})");
    CatalogKitBundle bundle(dir.path());
    EXPECT_EQ(bundle.localizedString("Volume.Internal", "Internal"), "Interne");
    EXPECT_EQ(bundle.localizedString("Volume.Read-Only", "Read-Only"), "Read-Only");
    EXPECT_EQ(bundle.localizedString("broken", "fallback"), "fallback");
    EXPECT_EQ(bundle.localizedString("SearchType.iMovie"), "SearchType.iMovie");
    EXPECT_EQ(CatalogKitBundle().localizedString("folder", ""), "");
    EXPECT_FALSE(bundle.image("../Localizable"));
}
