/*
 * Checks the configuration objects that turn stored preferences into settings for the modules, and
 * the opening of the sharing database. The pattern is to build a configuration on a temporary
 * preference store, change a preference or a process-wide value, and see whether the existing
 * object follows. Members read without a call are fixed at creation, while those read through a
 * call are computed again. Folder settings become absent when the root folder is unusable, and
 * opening the sharing database then throws.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Shared/Config/AppConfigs/ModuleConfigs.h"
#include "Shared/Config/InstancePrefKeys.h"

using namespace Shared;
namespace fs = std::filesystem;

namespace {
// The preference store lives under base, so base must be declared first. Pictures is created
// because the tests hand it to DataLocations; no root folder preference is set.
struct Fixture {
    fs::path base = fs::temp_directory_path() / ("blocks-" + Platform::UUID().uuidString());
    Platform::UserDefaults d{"io.tavik.Quillo", base / "config"};
    Fixture() { fs::create_directories(base / "Pictures"); }
    ~Fixture() { fs::remove_all(base); }
};
} // namespace

TEST(ModuleConfigs, PortsKeepZeroAsUnsetAndClampTheTop) {
    EXPECT_EQ(clampedPort(0), 0);
    // Negative numbers collapse to 0, the value for an unset port, while numbers above the 16-bit
    // range are cut to 65535.
    EXPECT_EQ(clampedPort(-4), 0);
    EXPECT_EQ(clampedPort(1), 1);
    EXPECT_EQ(clampedPort(70000), 65535);
    EXPECT_EQ(clampedPort(34001), 34001);
    Fixture f;
    CollaborationServerModuleAppConfig server("io.tavik.Quillo", f.d);
    EXPECT_EQ(server.customServerHttpPort(), 34001);
    // A stored 0 differs from a missing key: the missing key gave 34001, the stored 0 stays 0.
    f.d.set(Platform::JSON(0), "customServerHttpPort");
    EXPECT_EQ(server.customServerHttpPort(), 0);
    f.d.set(Platform::JSON(70000), "customServerHttpPort");
    EXPECT_EQ(server.customServerHttpPort(), 65535);
    EXPECT_EQ(server.defaultServerLanIp(), "127.0.0.1");
    EXPECT_EQ(server.serverName(), "Default");
}

TEST(ModuleConfigs, ServerSaveWritesItsKeys) {
    Fixture f;
    CollaborationServerModuleAppConfig server("io.tavik.Quillo", f.d);
    // An address is stored first so that saving a record without one can be seen to remove it.
    // Without this line the key would be absent anyway.
    f.d.set(Platform::JSON("10.0.0.2"), "customServerLanIp");
    ServerSettingsRecord record;
    record.accessMode = ServerAccessMode::Local();
    record.gatewayExternalPort = 40000;
    record.internalPort = 40001;
    record.httpPort = 40002;
    // The flag is set although the record has no address; the two are saved independently.
    record.lanIpIsCustom = true;
    server.save(record);
    EXPECT_EQ(server.serverAccessMode(), ServerAccessMode::Local());
    EXPECT_EQ(server.customGatewayExternalPort(), 40000);
    EXPECT_EQ(InstancePrefKeys::customServerInternalPort.get(f.d), 40001);
    EXPECT_EQ(server.customServerHttpPort(), 40002);
    EXPECT_FALSE(server.customServerLanIp()); // no address removes the key
    EXPECT_TRUE(server.customServerLanIpIsCustom());
}

TEST(ModuleConfigs, FoldersAreFixedAtCreationAndAbsentWhenTheRootIsUnusable) {
    Fixture f;
    // At this point the root is usable, so the storage folder is present. The same object is used
    // again below, after the root preference has changed.
    DataLocations ok(f.d, f.base / "Pictures");
    PersistenceModuleAppConfig persistence(std::nullopt, ok);
    EXPECT_TRUE(persistence.rootURLForDataStorage);
    EXPECT_FALSE(persistence.databaseFileNameSuffix);
    // The folder is never created. The ingestion object built next therefore has no folders, while
    // its plain settings still give their defaults.
    InstancePrefKeys::QuilloRootFolder.set(f.d, f.base / "gone");
    SourceIngestionModuleAppConfig ingestion(ok, f.d);
    EXPECT_FALSE(ingestion.quilloRootUrl);
    EXPECT_FALSE(ingestion.integrityFoldersUrl);
    EXPECT_DOUBLE_EQ(ingestion.minSizeForIngestedImages(), 256.0);
    EXPECT_EQ(ingestion.instantDetectionKind(), 0);
    // The existing object moves from 0 to 3, so this value is looked up on the call, unlike the
    // folders above.
    f.d.set(Platform::JSON(true), "UseAdvancedInstantsDetection");
    EXPECT_EQ(ingestion.instantDetectionKind(), 3);

    SearchPanoramaAppConfig panorama(f.d);
    EXPECT_EQ(panorama.aestheticScoreType(), 1);
    f.d.set(Platform::JSON(true), "UseCustomAestheticScore");
    EXPECT_EQ(panorama.aestheticScoreType(), 7);
    EXPECT_EQ(panorama.nimaAestheticWeight(), 10);
}

#include "Shared/Config/AppConfig.h"
#include "Shared/Config/AppConfigs/AIModuleConfig.h"

TEST(AIModuleConfig, ComputedStoredAndFixedValues) {
    Fixture f;
    // The AI configuration receives only the locations, so its preferences come from the
    // application-wide defaults. These must be installed before it is built and removed before the
    // fixture's store goes away.
    AppConfig::setDefaults(f.d);
    DataLocations locations(f.d, f.base / "Pictures");
    AIModuleAppConfig ai(locations);
    EXPECT_TRUE(ai.featuresFlags.activateSearchWithClip());
    EXPECT_EQ(ai.faces.numberOfNeighboursToSearch(), 500);
    EXPECT_EQ(ai.faces.minConcurrentAISubtasks, 16);
    EXPECT_TRUE(ai.indexing.translateUsingExternalService);
    EXPECT_FALSE(ai.indexing.translationCodeLangage);
    ASSERT_TRUE(ai.indexing.usearchIndexURL);
    EXPECT_EQ(ai.indexing.usearchIndexURL->filename(), "index.search");
    EXPECT_EQ(ai.indexing.hnswMaxEfSearch(), 4096);
    f.d.set(Platform::JSON(false), "AIComputeNima");
    EXPECT_FALSE(ai.aesthetics.computeNima()); // computed: seen at once
    // The new number is ignored because the member was already filled with 4 when ai was created.
    f.d.set(Platform::JSON(9), "FacesNumberOfThreadForParallelDBSCAN");
    EXPECT_EQ(ai.faces.numberOfThreadForParallelDBSCAN, 4); // stored at creation
    EXPECT_DOUBLE_EQ(ai.content.thresholdClipSearch(), 0.25);
    EXPECT_EQ(ai.aesthetics.colors.secondHarmonyStyle(), 2);
    AppConfig::setDefaults(std::nullopt);
}

TEST(ModuleConfigs, AIVideoEpsilonAndMinimumDimensionFollowTheApplicationWideValues) {
    Fixture f;
    AppConfig::setDefaults(f.d);
    DataLocations locations(f.d, f.base / "Pictures");
    EXPECT_DOUBLE_EQ(AIModuleAppConfig(locations).faces.videoDbscanEpsilon, 1.2);
    EXPECT_DOUBLE_EQ(AIModuleAppConfig(locations).aesthetics.minimumImageDimension(), 256.0);

    // These are process-wide variables, not preferences. They are set back to 1.2 and 256 at the
    // end, or later tests would see the changed values.
    QuilloApp::Faces::Video::dbscanEpsilon = 0.8;
    QuilloApp::Aesthetics::minimumImageDimension = 512.0;
    AIModuleAppConfig ai(locations);
    EXPECT_DOUBLE_EQ(ai.faces.videoDbscanEpsilon, 0.8); // stored at creation
    EXPECT_DOUBLE_EQ(ai.aesthetics.minimumImageDimension(), 512.0);
    QuilloApp::Aesthetics::minimumImageDimension = 300.0;
    EXPECT_DOUBLE_EQ(ai.aesthetics.minimumImageDimension(), 300.0); // computed: seen at once
    QuilloApp::Faces::Video::dbscanEpsilon = 1.2;
    QuilloApp::Aesthetics::minimumImageDimension = 256.0;
    AppConfig::setDefaults(std::nullopt);
}

#include "Shared/Config/AppConfigs/MediaConfigs.h"

TEST(MediaConfigs, CustomPreviewFolderWinsEvenWithAnUnusableRoot) {
    Fixture f;
    InstancePrefKeys::QuilloRootFolder.set(f.d, f.base / "gone");
    // This folder is not created here, and the path is still used as given. The custom path does
    // not depend on the root, whereas the thumbnail and cloud folders do and are absent.
    f.d.set(Platform::JSON((f.base / "previews").string()), "CustomPreviewPath");
    MediaIOModuleAppConfig media(DataLocations(f.d, f.base / "Pictures"), f.d);
    EXPECT_EQ(media.previewFolderUrl, f.base / "previews");
    EXPECT_FALSE(media.thumbnailFolderUrl);
    EXPECT_FALSE(media.cloudsFolderUrl());
    ASSERT_EQ(media.videoSnapshotPolicies.size(), 4u);
    EXPECT_EQ(media.videoSnapshotPolicies.front(), (VideoSnapshotByDuration{3600, 20}));
    ImageSimilarityModuleAppConfig similarity;
    EXPECT_EQ(similarity.perceptualHashing.hashSize(), 6);
}

#include "CorePersistence/Migration/GRDBVersionMigration.h"
#include "Shared/Config/AppConfigs/SharingConfig.h"

namespace {
// Stands in for real database settings: the application is at version 3, the recorded version is a
// plain member the test can set, and there are no migrations to run. recorded is mutable because
// the interface declares its setters const.
struct FakeSettings : CorePersistence::GRDBDatabaseSettings {
    std::uint64_t target = 3;
    mutable std::uint64_t recorded = 0;
    std::vector<std::shared_ptr<CorePersistence::GRDBVersionMigration>> none;
    std::uint64_t appVersion() const override { return target; }
    const std::vector<std::shared_ptr<CorePersistence::GRDBVersionMigration>>& migrations() const override {
        return none;
    }
    std::uint64_t databaseVersion(CorePersistence::GRDBConnection&) const override { return recorded; }
    void setDatabaseVersion(std::uint64_t v, CorePersistence::GRDBConnection&) const override {
        recorded = v;
    }
    // Both overloads store into the same member, so the version is seen whichever connection type
    // the caller uses.
    void setDatabaseVersion(std::uint64_t v, CorePersistence::Database&) const override { recorded = v; }
};
} // namespace

TEST(SharingConfig, OpensRegistersAndRefusesNewerDatabases) {
    Fixture f;
    DataLocations locations(f.d, f.base / "Pictures");
    SharingModuleAppConfig config(locations, std::nullopt, "quillo-auth", "io.tavik.Quillo");
    ASSERT_TRUE(config.rootURLForDataStorage);
    EXPECT_NE(config.signInURL().find("/sign-in?authFlow=quillo"), std::string::npos);
    auto settings = std::make_shared<FakeSettings>();
    auto container = Platform::Container::create();
    int backups = 0;
    // Only counts the calls, which shows whether a backup was requested without writing one.
    auto backup = [&](std::uint64_t, Platform::Date, CorePersistence::GRDBConnection&) { ++backups; };
    // The file does not exist yet and the recorded version is 0, so this call creates the database
    // and registers its connection under "sharing".
    auto migrator =
        registerSharingConnection(config, settings, *container, true, std::nullopt, backup, nullptr);
    ASSERT_TRUE(migrator);
    EXPECT_TRUE(fs::exists(*config.rootURLForDataStorage / "QuilloSharing.sqlite"));
    EXPECT_TRUE(container->resolveOptional<CorePersistence::GRDBConnection>("sharing"));
    EXPECT_EQ(backups, 0); // a new database is not backed up

    // The file now exists and version 1 is below the target 3, which together make the call ask
    // for a backup.
    settings->recorded = 1;
    registerSharingConnection(config, settings, *container, true, std::nullopt, backup, nullptr);
    EXPECT_EQ(backups, 1); // pending migrations on an existing database

    // Version 5 is above the target 3: the database was written by a newer application, and
    // opening it must be refused.
    settings->recorded = 5;
    try {
        registerSharingConnection(config, settings, *container, false, std::nullopt, backup, nullptr);
        // Reached only if nothing was thrown, so a silent success fails the test.
        FAIL();
    } catch (const SharingModuleErrors& e) {
        EXPECT_EQ(e.code(), SharingModuleErrors::Code::baseIsInAFutureVersion);
    }

    // locations was built while the root was usable, yet the configuration made from it now has no
    // root. DataLocations therefore consults the preference when asked and does not keep its first
    // answer.
    InstancePrefKeys::QuilloRootFolder.set(f.d, f.base / "gone");
    SharingModuleAppConfig noRoot(locations, std::nullopt, "quillo-auth", "io.tavik.Quillo");
    EXPECT_THROW(
        registerSharingConnection(noRoot, settings, *container, false, std::nullopt, backup, nullptr),
        SharingModuleErrors);
}

TEST(ModuleConfigs, SearchBlockLimitsAndFolder) {
    Fixture f;
    SearchEngineModuleAppConfig search(DataLocations(f.d, f.base / "Pictures"), "io.tavik.Quillo", f.d);
    EXPECT_EQ(search.maxConcurrentSuggestionBatches, 3);
    ASSERT_TRUE(search.thumbnailsFolderUrl);
    EXPECT_EQ(search.thumbnailsFolderUrl->filename(), "Thumbnails");
    EXPECT_FALSE(search.unknowFaceLabel.empty());
}
