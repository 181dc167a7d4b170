#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <plist/plist.h>

#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"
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
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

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

namespace {

// The file's array under `key`, each dictionary as key -> value text ("i:" integers, "b:" booleans).
std::vector<std::map<std::string, std::string>> dictionaries(const std::filesystem::path& file, const char* key) {
    auto text = contents(file);
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    std::vector<std::map<std::string, std::string>> result;
    plist_t array = root ? plist_dict_get_item(root, key) : nullptr;
    for (std::uint32_t i = 0; array && i < plist_array_get_size(array); ++i) {
        plist_t dict = plist_array_get_item(array, i);
        std::map<std::string, std::string> entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(dict, &it);
        for (;;) {
            char* name = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(dict, it, &name, &value);
            if (!name)
                break;
            std::string shown;
            if (plist_get_node_type(value) == PLIST_STRING) {
                char* v = nullptr;
                plist_get_string_val(value, &v);
                shown = v;
                std::free(v);
            } else if (plist_get_node_type(value) == PLIST_UINT) {
                std::uint64_t v = 0;
                plist_get_uint_val(value, &v);
                shown = "i:" + std::to_string(static_cast<std::int64_t>(v));
            } else if (plist_get_node_type(value) == PLIST_BOOLEAN) {
                std::uint8_t v = 0;
                plist_get_bool_val(value, &v);
                shown = v ? "b:true" : "b:false";
            }
            entries[name] = shown;
            std::free(name);
        }
        std::free(it);
        result.push_back(entries);
    }
    plist_free(root);
    return result;
}

} // namespace

TEST(QuilloVariablesTests, SourceAndVolumeSnapshotsAreWrittenAtTheNextSave) {
    TempDir dir;
    auto file = dir.path() / "System.plist";
    Source lightroom;
    lightroom.id = 4;
    lightroom.name = "Catalog";
    lightroom.type = SourceType::Lightroom;
    lightroom.sourceSubType = SourceSubType::Workfolder;
    lightroom.url = "file:///Users/me/Catalog.lrcat";
    lightroom.setInternalUuid("INT");
    lightroom.setExternalId("EXT");
    lightroom.volumeId = 2;
    lightroom.status = SourceStatus::processing;
    lightroom.lastIngestionDate = Platform::dateWithTimeIntervalSince1970(1700000000.25);
    Source folder = lightroom;
    folder.id = 5;
    folder.customName = std::string("Mine");
    folder.sourceSubType = SourceSubType::HiddenManagedSource;
    folder.volumeId.reset();
    folder.lastIngestionDate.reset();
    folder.status = SourceStatus::cancelled;
    Source unsaved = lightroom;
    unsaved.id.reset();
    Volume disk(3, "VOL", "Disk", "file:///media/disk/", Volume::BackupType::NotABackup, std::nullopt);
    Volume unsavedVolume;

    QuilloVariables variables(dir.path());
    variables.setSources({lightroom, unsaved, folder});
    variables.setVolumes({unsavedVolume, disk});
    EXPECT_FALSE(std::filesystem::exists(file));
    variables.setDemoSetup(false);

    auto sources = dictionaries(file, "Sources");
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0], (std::map<std::string, std::string>{
                              {"id", "i:4"},
                              {"name", "Catalog"},
                              {"type", SourceTypes::catalogType(SourceType::Lightroom).name()},
                              {"subtype", "work folder"},
                              {"customName", "Catalog"},
                              {"url", "file:///Users/me/Catalog.lrcat"},
                              {"externalId", "EXT"},
                              {"internalUUID", "INT"},
                              {"volume", "i:2"},
                              {"status", "processing"},
                              {"lastIngestionDate", "2023-11-14T22:13:20.250Z"}}));
    EXPECT_EQ(sources[1]["customName"], "Mine");
    EXPECT_EQ(sources[1]["subtype"], "hidden");
    EXPECT_EQ(sources[1]["status"], "cancelled");
    EXPECT_EQ(sources[1]["lastIngestionDate"], "-");
    EXPECT_EQ(sources[1].count("volume"), 0u);

    auto volumes = dictionaries(file, "Volumes");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0], (std::map<std::string, std::string>{{"id", "i:3"},
                                                              {"name", "Disk"},
                                                              {"url", "file:///media/disk/"},
                                                              {"uuid", "VOL"},
                                                              {"backupType", "i:1"},
                                                              {"isDemo", "b:false"}}));
}
