/*
 * Checks how rows of the instanceConfig table, stored preferences and process-wide state combine
 * into the values the application reads. A Fixture points the global defaults and the global
 * database pool at a fresh temporary folder; a test then writes raw rows or preferences and reads
 * them back through InstanceConfig, AppConfig or a module configuration. Many checks are about
 * timing: whether a value is fixed when an object is created or looked up again on a later call.
 * Since that state is global, a test that changes it directly also has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Config/AppConfig.h"
#include "Shared/Config/AppConfigs/AnnotationModuleConfig.h"
#include "Shared/Config/AppConfigs/MediaConfigs.h"
#include "Shared/Config/AppConfigs/QuilloUIConfig.h"
#include "Shared/Config/InstanceConfig.h"
#include "Shared/Modules/SharedModule.h"
#include "Shared/Utils/SharedLog.h"

using namespace Shared;
namespace fs = std::filesystem;
using CorePersistence::DatabaseValue;

namespace {

// Gives a test its own folder, preferences and database, and installs them globally for its
// lifetime. The UUID in the folder name keeps parallel runs apart. base must stay declared before
// d, because members are initialized in declaration order and d builds its path from base.
struct Fixture {
    fs::path base = fs::temp_directory_path() / ("instancecfg-" + Platform::UUID().uuidString());
    Platform::UserDefaults d{"io.tavik.Quillo", base / "config"};
    std::shared_ptr<CorePersistence::DatabaseQueue> db;
    std::vector<std::string> logged;

    // The root folder is created before the preference names it, since a root that does not exist
    // yields no default folders. The instanceConfig table is not created here, so a test can also
    // observe reads without it.
    Fixture() {
        fs::create_directories(base / "root");
        d.set(Platform::JSON((base / "root").string()), "QuilloRootFolder");
        AppConfig::setDefaults(d);
        db = std::make_shared<CorePersistence::DatabaseQueue>((base / "Quillo.sqlite").string());
        InstanceConfigDatabase::setInstanceAppDbPool(db);
        // Keeps error lines only, so an empty list means that no error was logged, not that
        // nothing was logged. The sink captures this and must be cleared before the fixture goes
        // away.
        setSharedLogSink([this](SharedLogLevel level, const std::string& m) {
            if (level == SharedLogLevel::error)
                logged.push_back(m);
        });
    }
    // Globals are detached first, so nothing can reach the fixture through them while it is torn
    // down. The database is closed before its folder is deleted, because an open SQLite file may
    // resist removal on some platforms.
    ~Fixture() {
        setSharedLogSink({});
        InstanceConfigDatabase::setInstanceAppDbPool(nullptr);
        AppConfig::setDefaults(std::nullopt);
        db->close();
        fs::remove_all(base);
    }
    // Writes a row with plain SQL instead of InstanceConfig::setValue, which lets a test plant
    // NULL, unknown names or an unexpected type. The table must already exist.
    void store(const std::string& key, DatabaseValue value) {
        db->write([&](CorePersistence::Database& x) {
            x.execute("INSERT OR REPLACE INTO instanceConfig (key, value) VALUES (?, ?)",
                      {DatabaseValue(DatabaseValue::Storage(key)), value});
        });
    }
};

// Reduces the list to its raw numbers in the same order, so one comparison checks both membership
// and order.
std::vector<std::int64_t> rawValues(const std::vector<CatalogType>& list) {
    std::vector<std::int64_t> out;
    for (const auto& t : list)
        out.push_back(t.rawValue);
    return out;
}

} // namespace

TEST(InstanceConfig, ReadsStoredValuesAndFallsBackToTheDefault) {
    Fixture f;
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded());
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded()); // an existing table is kept

    // Absent key, NULL value and a value that is no case all give the default, without a log line.
    EXPECT_EQ(InstanceConfig<ProxyVideoPreset>("VideoProxyVideoPreset", ProxyVideoPreset::h264).value(),
              ProxyVideoPreset::h264);
    f.store("VideoProxyVideoPreset", DatabaseValue::null());
    // The default passed here differs from the one before, so the result has to come from this
    // handle's own argument and not from an earlier answer.
    EXPECT_EQ(InstanceConfig<ProxyVideoPreset>("VideoProxyVideoPreset", ProxyVideoPreset::hevc).value(),
              ProxyVideoPreset::hevc);
    f.store("VideoProxyVideoPreset", DatabaseValue(DatabaseValue::Storage(std::string("vp9"))));
    EXPECT_EQ(InstanceConfig<ProxyVideoPreset>("VideoProxyVideoPreset", ProxyVideoPreset::h264).value(),
              ProxyVideoPreset::h264);
    f.store("VideoProxyLongDimension", DatabaseValue(DatabaseValue::Storage(std::int64_t(333))));
    EXPECT_EQ(InstanceConfig<ProxyLongDimension>("VideoProxyLongDimension", ProxyLongDimension::w320).value(),
              ProxyLongDimension::w320);
    EXPECT_TRUE(f.logged.empty());

    // Text affinity turns integers into text; they still read back.
    f.store("VideoProxyLongDimension", DatabaseValue(DatabaseValue::Storage(std::string("1920"))));
    EXPECT_EQ(InstanceConfig<ProxyLongDimension>("VideoProxyLongDimension", ProxyLongDimension::w320).value(),
              ProxyLongDimension::w1920);
    // The default is true, so false can only come from reading the text "0" as a number; a
    // fallback would fail the check.
    f.store("VideoProxyEnableGeneration", DatabaseValue(DatabaseValue::Storage(std::string("0"))));
    EXPECT_FALSE(InstanceConfig<bool>("VideoProxyEnableGeneration", true).value());
}

TEST(InstanceConfig, WritesUpsertAndAnExistingHandleKeepsItsValue) {
    Fixture f;
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded());
    // Both handles are created while the table is empty, so both start from the default "". Only a
    // is written through afterwards.
    InstanceConfig<std::string> a("add.lastSelectedPresetId", "");
    InstanceConfig<std::string> b("add.lastSelectedPresetId", "");
    a.setValue("preset-1");
    a.setValue("preset-2");
    EXPECT_EQ(a.value(), "preset-2");
    EXPECT_EQ(b.value(), ""); // read once at creation
    // storedValue() goes back to the table, while value() answers from what the handle holds. That
    // is why b reports "" and "preset-2" side by side.
    EXPECT_EQ(b.storedValue(), "preset-2");
    // Two writes to one key must leave one row; a plain insert would give two rows or a constraint
    // error.
    auto count = f.db->read([](CorePersistence::Database& x) {
        return x.fetchValue<std::int64_t>("SELECT COUNT(*) FROM instanceConfig");
    });
    EXPECT_EQ(count, 1);

    // Folder locations survive spaces and other characters.
    fs::path folder = f.base / "root" / "Video Proxies" / "a%b#c";
    // The space, % and # in the path have a special meaning in URLs, so a location stored without
    // proper escaping would read back as a different path.
    InstanceConfig<std::optional<fs::path>> url("VideoProxyStorageFolderUrl", std::nullopt);
    url.setValue(folder);
    EXPECT_EQ(url.storedValue(), std::optional<fs::path>(folder));
    // Writing no value has to read back as no value, not as an empty path.
    url.setValue(std::nullopt);
    EXPECT_EQ(url.storedValue(), std::nullopt);
}

TEST(InstanceConfig, WithoutWriterOrTableTheDefaultIsUsed) {
    Fixture f;
    // No table yet: the read fails, is logged, and the default answers.
    EXPECT_TRUE(InstanceConfig<bool>("VideoProxyEnableGeneration", true).value());
    ASSERT_EQ(f.logged.size(), 1u);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The rest of the line is left open because it depends on the database error.
    EXPECT_EQ(f.logged[0].rfind("Error reading value for key VideoProxyEnableGeneration : ", 0), 0u)
        << f.logged[0];

    InstanceConfigDatabase::setInstanceAppDbPool(nullptr);
    EXPECT_FALSE(InstanceConfigDatabase::createDatabaseIfNeeded());
    InstanceConfig<bool> detached("VideoProxyEnableGeneration", false);
    detached.setValue(true); // dropped: created before a writer existed
    // The handle still adopts the new value in memory, although nothing was written.
    EXPECT_TRUE(detached.value());
    InstanceConfigDatabase::setInstanceAppDbPool(f.db);
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded());
    // The pool and table are back, yet a fresh handle gives its default false. Had the earlier
    // true been held back and written later, this would read true.
    EXPECT_FALSE(InstanceConfig<bool>("VideoProxyEnableGeneration", false).value());
}

TEST(AppConfigVideoProxies, SettingsFollowTheInstanceTable) {
    Fixture f;
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded());
    // With an empty table the settings equal a default-constructed VideoProxySettings, so the
    // fallbacks used for reading and the struct's own initial values must be kept in step.
    EXPECT_EQ(AppConfig::videoProxySettings(), VideoProxySettings{});
    EXPECT_EQ(AppConfig::videoProxySettings().fileType, "public.mpeg-4");
    EXPECT_TRUE(AppConfig::videoProxyGenerationEnabled());
    EXPECT_EQ(AppConfig::videoProxyStorageFolderURL(),
              std::optional<fs::path>(f.base / "root" / "Video Proxies"));

    // No audio preset is stored, so the aac expected below shows that each missing key falls back
    // separately from the ones present.
    f.store("VideoProxyVideoPreset", DatabaseValue(DatabaseValue::Storage(std::string("proRes422Proxy"))));
    f.store("VideoProxyLongDimension", DatabaseValue(DatabaseValue::Storage(std::int64_t(3840))));
    f.store("VideoProxyEnableGeneration", DatabaseValue(DatabaseValue::Storage(std::int64_t(0))));
    auto s = AppConfig::videoProxySettings();
    EXPECT_EQ(s.videoPreset, ProxyVideoPreset::proRes422Proxy);
    EXPECT_EQ(s.audioPreset, ProxyAudioPreset::aac);
    EXPECT_EQ(s.longDimension, ProxyLongDimension::w3840);
    EXPECT_FALSE(AppConfig::videoProxyGenerationEnabled());

    // The preference switch wins over the instance value.
    f.store("VideoProxyEnableGeneration", DatabaseValue(DatabaseValue::Storage(std::int64_t(1))));
    EXPECT_TRUE(AppConfig::videoProxyGenerationEnabled());
    // Generation needs both to allow it: row 0 with no preference gave false, row 1 with no
    // preference gives true, and row 1 with the preference false gives false again.
    f.d.set(Platform::JSON(false), "enableVideoProxyComputation");
    EXPECT_FALSE(AppConfig::videoProxyGenerationEnabled());
}

TEST(AppConfigVideoProxies, AnUnusableRootFolderGivesNoDefaultFolder) {
    Fixture f;
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded());
    f.d.set(Platform::JSON((f.base / "missing").string()), "QuilloRootFolder");
    EXPECT_EQ(AppConfig::videoProxyStorageFolderURL(), std::nullopt);
    // Asking for the folder must not create the missing root as a side effect.
    EXPECT_FALSE(fs::exists(f.base / "missing"));
}

TEST(AppConfigCatalogKinds, VideoKindsFollowTheSwitchAndTheBetaFlag) {
    Fixture f;
    auto all = AppConfig::supportedCatalogTypes();
    ASSERT_EQ(all.size(), 16u);
    // The order is checked too: 4 comes after 203 and is not sorted among the small numbers.
    EXPECT_EQ(rawValues(all),
              (std::vector<std::int64_t>{1, 14, 2, 8, 9, 11, 12, 13, 200, 201, 202, 203, 4, 204, 205, 207}));
    // Switching the sources off drops three kinds, 16 - 3 = 13. The beta flag brings back the full
    // 16 even though the switch stays off.
    f.d.set(Platform::JSON(false), "ActivateVideoSources");
    auto desktop = AppConfig::supportedCatalogTypes();
    ASSERT_EQ(desktop.size(), 13u);
    EXPECT_EQ(desktop.back(), CatalogType::newApplePhotos());
    SharedModule::ActiveCompilationConditions::isBeta = true;
    EXPECT_EQ(AppConfig::supportedCatalogTypes().size(), 16u);
    // The flag is static and would otherwise stay on for later tests in the same process.
    SharedModule::ActiveCompilationConditions::isBeta = false;
}

TEST(AnnotationModuleConfig, ApplicationValuesAndSharedDefault) {
    Fixture f;
    // The auto naming default is shared by the whole process. It is saved before anything changes
    // it and restored as the last step.
    auto saved = AnnotationModule::Config::defaultAutoNaming();
    AnnotationModule::AppConfig app;
    EXPECT_EQ(app.faces.autoNaming, (AnnotationModule::Config::Faces::AutoNaming{0.6f, 1.6f, 1.875f, 1000}));

    // A stored 4 comes back as a radius of 1.0, so the preference and the radius are on different
    // scales.
    f.d.set(Platform::JSON(4), "autoFaceNamingRadius");
    // Created before the defaults are applied, this object shows that a configuration copies the
    // shared values at construction and does not follow them later.
    AnnotationModule::Config before;
    EXPECT_NE(before.faces.autoNaming.neighbourhoodRadius, 1.0f);
    AnnotationModule::AppConfig::applyAutoNamingDefaults();
    EXPECT_EQ(AnnotationModule::Config().faces.autoNaming.neighbourhoodRadius, 1.0f);
    EXPECT_NE(before.faces.autoNaming.neighbourhoodRadius, 1.0f); // older configurations keep theirs

    auto installed = std::make_shared<AnnotationModule::Config>();
    installed->faces.autoNaming.massThreshold = 3.0f;
    // Installing a configuration does two things: config() returns this very object, and its auto
    // naming values become the default for configurations built afterwards.
    AnnotationModule::apply(installed);
    EXPECT_EQ(AnnotationModule::config(), installed);
    EXPECT_EQ(AnnotationModule::Config().faces.autoNaming.massThreshold, 3.0f);

    // The installed object is removed before the default is restored, since installing one had
    // changed that default.
    AnnotationModule::apply(nullptr);
    AnnotationModule::Config::setDefaultAutoNaming(saved);
}

TEST(AppConfigAccentColor, ReadOnceFromTheInterfaceSource) {
    int calls = 0;
    ThemeColor first{0.5, 0.25, 0.125, 1};
    AppConfig::setAccentColorSource([&]() -> std::optional<ThemeColor> {
        ++calls;
        return first;
    });
    auto a = AppConfig::accentColor();
    // Changing the source's answer between the reads would make a and b differ if the second call
    // asked the source again.
    first = ThemeColor{1, 1, 1, 1};
    auto b = AppConfig::accentColor();
    // The source refers to calls and first by reference, so it must be removed before these locals
    // go out of scope.
    AppConfig::setAccentColorSource({});
    EXPECT_EQ(a, b);
    EXPECT_LE(calls, 1); // another test in this process may have read it first
    // The exact colour can be checked only when this test's source was the one consulted;
    // otherwise the cached colour came from elsewhere.
    if (calls == 1) {
        EXPECT_EQ(a, (ThemeColor{0.5, 0.25, 0.125, 1}));
    }
}

TEST(QuilloUIConfig, ExpressionOfThePanoramaScoreFixedAtCreation) {
    Fixture f;
    // Puts the score code into the text, so the result shows which code the configuration chose: 1
    // without the preference, 7 with it.
    auto expression = [](int code) { return "score-" + std::to_string(code); };
    QuilloUIModuleAppConfig plain(expression, f.d);
    EXPECT_EQ(plain.aestheticScoreToUseSqlEquation(), "score-1");
    f.d.set(Platform::JSON(true), "UseCustomAestheticScore");
    EXPECT_EQ(plain.aestheticScoreToUseSqlEquation(), "score-1");
    EXPECT_EQ(QuilloUIModuleAppConfig(expression, f.d).aestheticScoreToUseSqlEquation(), "score-7");
}

TEST(MediaIOConfig, ProxyRequirementsReadTheInstanceTable) {
    Fixture f;
    ASSERT_TRUE(InstanceConfigDatabase::createDatabaseIfNeeded());
    MediaIOModuleAppConfig media(DataLocations(f.d, f.base / "Pictures"), f.d);
    EXPECT_EQ(media.videoProxyStorageFolderUrl(), std::optional<fs::path>(f.base / "root" / "Video Proxies"));
    // Stored after media was created, so the hevc below shows that the proxy settings are looked
    // up on the call.
    f.store("VideoProxyVideoPreset", DatabaseValue(DatabaseValue::Storage(std::string("hevc"))));
    EXPECT_EQ(media.proxySettings().videoPreset, ProxyVideoPreset::hevc);
}
