/*
 * Checks typed preference keys against a UserDefaults store from both ends: raw values are stored
 * and read through a key, or set through a key and inspected raw. A key's get() falls back to its
 * default when nothing usable is stored. Each test builds its own TempDefaults, so no stored value
 * passes between tests. The CPU architecture is process-wide, so the test that changes it puts it
 * back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Utils/CPUArchitecture.h"

using namespace Shared;
namespace fs = std::filesystem;

namespace {
// The folder must stay declared before defaults, because members are initialised in declaration
// order and defaults takes the path. The destructor body removes the folder while defaults still
// exists, since members are destroyed after it.
struct TempDefaults {
    fs::path folder = fs::temp_directory_path() / ("defaults-" + Platform::UUID().uuidString());
    Platform::UserDefaults defaults{"io.tavik.Quillo", folder};
    ~TempDefaults() { fs::remove_all(folder); }
};
} // namespace

TEST(InstancePrefKeys, DefaultsApplyUntilAValueIsStoredUnderTheLiteralName) {
    TempDefaults t;
    auto& d = t.defaults;
    EXPECT_TRUE(InstancePrefKeys::ActivateSearchWithClip.get(d));
    EXPECT_FALSE(InstancePrefKeys::ActivateAffinityFeature.get(d));
    EXPECT_EQ(InstancePrefKeys::hnswMAxEfSearch.get(d), 4096);
    EXPECT_DOUBLE_EQ(InstancePrefKeys::SourceSyncRefreshInterval.get(d), 900.0);
    EXPECT_EQ(InstancePrefKeys::searchIndexType.get(d), "flat");
    EXPECT_EQ(InstancePrefKeys::CurrentPerformanceMode.get(d), 2);
    EXPECT_FALSE(InstancePrefKeys::QuilloRootFolder.get(d));
    EXPECT_TRUE(InstancePrefKeys::LUTFolders.get(d).empty());
    EXPECT_FALSE(d.object("MinSizeForIngestedImages")); // reading writes nothing

    d.set(Platform::JSON(512), "MinSizeForIngestedImages");
    // Differs from the name above only in its first letter; reading 512 and not 7 shows that case
    // matters.
    d.set(Platform::JSON(7), "minSizeForIngestedImages");
    EXPECT_EQ(InstancePrefKeys::MinSizeForIngestedImages.get(d), 512);
    // A stored value of the wrong type counts as missing, so the default 15 comes back.
    d.set(Platform::JSON("not a number"), "DaysBetween2Backups");
    EXPECT_EQ(InstancePrefKeys::DaysBetween2Backups.get(d), 15);
}

TEST(InstancePrefKeys, OptionalKeysAndStoredForms) {
    TempDefaults t;
    auto& d = t.defaults;
    InstancePrefKeys::QuilloRootFolder.set(d, fs::path("/data/Quillo"));
    EXPECT_EQ(InstancePrefKeys::QuilloRootFolder.get(d), fs::path("/data/Quillo"));
    // Storing nullopt removes the entry instead of writing a null.
    InstancePrefKeys::QuilloRootFolder.set(d, std::nullopt);
    EXPECT_FALSE(d.object("QuilloRootFolder"));

    auto date = Platform::dateWithTimeIntervalSinceReferenceDate(1000.5);
    InstancePrefKeys::LastBackupDate.set(d, date);
    EXPECT_EQ(InstancePrefKeys::LastBackupDate.get(d), date);

    InstancePrefKeys::CollapsedInspectorExifSections.set(d, {1, 3});
    EXPECT_EQ(InstancePrefKeys::CollapsedInspectorExifSections.get(d), (std::vector<std::int64_t>{1, 3}));
}

TEST(InstancePrefKeys, ServerModesAreStoredAsJSONData) {
    TempDefaults t;
    auto& d = t.defaults;
    EXPECT_EQ(InstancePrefKeys::serverAccessMode.get(d), ServerAccessMode::Remote(RemoteSetupMode::Auto));
    InstancePrefKeys::serverAccessMode.set(d, ServerAccessMode::Remote(RemoteSetupMode::Relay));
    auto data = d.data("serverAccessMode");
    ASSERT_TRUE(data);
    // The case name becomes the only key and its payload the object below it; a case without
    // payload is written as {}.
    EXPECT_EQ(Platform::stringFromData(*data), R"({"Remote":{"mode":{"Relay":{}}}})");
    InstancePrefKeys::serverAccessMode.set(d, ServerAccessMode::Local());
    EXPECT_EQ(Platform::stringFromData(*d.data("serverAccessMode")), R"({"Local":{}})");
    EXPECT_EQ(InstancePrefKeys::serverAccessMode.get(d), ServerAccessMode::Local());
    // Bytes that do not parse as JSON yield the default mode, not an exception.
    d.set(Platform::dataFromString("{broken"), "lastRemoteSetupMode");
    EXPECT_EQ(InstancePrefKeys::lastRemoteSetupMode.get(d), RemoteSetupMode::Auto);
}

TEST(InstancePrefKeys, FirstStartValuesOnlyFillEmptyKeys) {
    TempDefaults t;
    auto& d = t.defaults;
    d.set(Platform::JSON(true), "AIComputeDefectDetection");
    registerFirstStartDefaults(d);
    EXPECT_TRUE(InstancePrefKeys::AIComputeDefectDetection.get(d)); // kept
    EXPECT_EQ(InstancePrefKeys::NimaAestheticWeightValue.get(d), 1);
    EXPECT_EQ(InstancePrefKeys::VisionAestheticWeightValue.get(d), 1);
    EXPECT_EQ(InstancePrefKeys::AdvancedInstantsDetectionSimilarityStragegy.get(d), 0);
    EXPECT_TRUE(InstancePrefKeys::UseAdvancedInstantsDetection.get(d));
    EXPECT_TRUE(InstancePrefKeys::UseMetadataInInstantsDetection.get(d));
    EXPECT_TRUE(InstancePrefKeys::enableVideoAudioTranscription().get(d));

    // An empty store gets false here, so the true above can only be the value stored beforehand.
    TempDefaults fresh;
    registerFirstStartDefaults(fresh.defaults);
    EXPECT_FALSE(InstancePrefKeys::AIComputeDefectDetection.get(fresh.defaults));
}

TEST(InstancePrefKeys, TranscriptionDefaultFollowsTheArchitecture) {
    TempDefaults t;
    // The checks that follow are EXPECT, which carry on after a failure, so the saved value is
    // still restored at the end.
    auto saved = CPUArchitectureInfo::current();
    CPUArchitectureInfo::current() = CPUArchitecture::x86_64;
    EXPECT_FALSE(InstancePrefKeys::enableVideoAudioTranscription().get(t.defaults));
    CPUArchitectureInfo::current() = CPUArchitecture::arm64;
    EXPECT_TRUE(InstancePrefKeys::enableVideoAudioTranscription().get(t.defaults));
    CPUArchitectureInfo::current() = saved;
}
