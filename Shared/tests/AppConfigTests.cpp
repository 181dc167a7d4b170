/*
 * Checks how stored preferences turn into usable settings: defaults when a key is unset, limits or
 * fallbacks when the stored value is out of range, and overrides from the processor type or build
 * flags. Fixture points AppConfig at a preferences store in its own temporary folder, and tests
 * write raw values there before reading them back through AppConfig. Processor type, processor
 * count and build flags are process-wide, so whatever a test changes must be put back before the
 * next one runs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/UUID.h"
#include "Shared/Config/AppConfig.h"
#include "Shared/Config/QuilloApp.h"
#include "Shared/Utils/CPUArchitecture.h"

using namespace Shared;
namespace fs = std::filesystem;

namespace {
// Members initialise in declaration order: folder must come before d, which is created in it, and
// the saved values are taken before a test can change them.
struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("appconfig-" + Platform::UUID().uuidString());
    Platform::UserDefaults d{"io.tavik.Quillo", folder};
    CPUArchitecture savedArch = CPUArchitectureInfo::current();
    int savedCount = AppConfig::processorCount();
    // Tests keep writing through d after this call, so AppConfig has to see later writes and not a
    // snapshot.
    Fixture() { AppConfig::setDefaults(d); }
    ~Fixture() {
        // AppConfig lets go of the test store before its folder is deleted.
        AppConfig::setDefaults(std::nullopt);
        CPUArchitectureInfo::current() = savedArch;
        AppConfig::processorCount() = savedCount;
        fs::remove_all(folder);
    }
    // Takes the key first, the reverse of UserDefaults::set.
    void set(const char* key, Platform::JSON value) { d.set(value, key); }
};
} // namespace

// A stored value is held between 1 and a cap that grows with the processor count: 12 becomes 6 on
// 10 processors but stays 12 on 20. The default has a lower ceiling of its own, since 20
// processors give 8 when nothing is stored.
TEST(AppConfig, ClipIndexationConcurrency) {
    Fixture f;
    CPUArchitectureInfo::current() = CPUArchitecture::arm64;
    struct Case {
        int processors;
        std::optional<int> stored;
        int expected;
    };
    const Case cases[] = {{10, {}, 6}, {20, {}, 8}, {4, {}, 2}, {10, 12, 6}, {10, 0, 1}, {20, 12, 12}};
    for (const auto& c : cases) {
        AppConfig::processorCount() = c.processors;
        if (c.stored)
            AppConfig::setCustomConcurrentClipIndexation(*c.stored);
        else
            f.d.removeObject("customConcurrentClipIndexation");
        EXPECT_EQ(AppConfig::customConcurrentClipIndexation(), c.expected) << c.processors;
    }
    CPUArchitectureInfo::current() = CPUArchitecture::x86_64;
    // The last row left 12 stored, which would hide the x86_64 default of 1.
    f.d.removeObject("customConcurrentClipIndexation");
    EXPECT_EQ(AppConfig::customConcurrentClipIndexation(), 1);
}

// The subtask default depends on the processor, 16 on arm64 and 8 on x86_64, but the accepted
// range of 2 to 16 does not: 40 becomes 16 on x86_64 too.
TEST(AppConfig, AISubtasksPredictorAndStrategies) {
    Fixture f;
    CPUArchitectureInfo::current() = CPUArchitecture::arm64;
    EXPECT_EQ(AppConfig::customConcurrentAISubtasks(), 16);
    CPUArchitectureInfo::current() = CPUArchitecture::x86_64;
    EXPECT_EQ(AppConfig::customConcurrentAISubtasks(), 8);
    AppConfig::setCustomConcurrentAISubtasks(40);
    EXPECT_EQ(AppConfig::customConcurrentAISubtasks(), 16);
    AppConfig::setCustomConcurrentAISubtasks(1);
    EXPECT_EQ(AppConfig::customConcurrentAISubtasks(), 2);

    // Values beyond either end of 0 to 3 fall back to 1 instead of being moved to the nearest end:
    // 4 gives 1, not 3.
    for (auto [stored, expected] :
         std::vector<std::pair<int, int>>{{3, 3}, {4, 1}, {-5, 1}, {-1, 1}, {0, 0}}) {
        f.set("clipPredictorOptions", stored);
        EXPECT_EQ(AppConfig::clipPredictorOptions(), expected) << stored;
    }
    // Unset and out of range differ here: no value gives 1, while a stored 9 gives 0. The metadata
    // strategy below answers 5 with 1.
    EXPECT_EQ(AppConfig::advancedInstantsDetectionSimilarityStrategy(), 1);
    f.set("AdvancedInstantsDetectionSimilarityStragegy", 9);
    EXPECT_EQ(AppConfig::advancedInstantsDetectionSimilarityStrategy(), 0);
    f.set("MetadataDetectionSimilarityStragegy", 5);
    EXPECT_EQ(AppConfig::metadataDetectionSimilarityStrategy(), 1);
}

TEST(AppConfig, IndexTypesQualitiesAndFaces) {
    Fixture f;
    EXPECT_EQ(AppConfig::searchIndexType().kind, IndexType::Kind::Flat);
    // The numbers in the text land in separate fields: 64 after PQ, 1024 after IVF and 8 after X.
    f.set("searchIndexType", "IVF1024PQ64X8");
    EXPECT_EQ(AppConfig::searchIndexType(), (IndexType{IndexType::Kind::IVF_PQ, 64, 1024, 0, 0, 8}));
    f.set("searchIndexType", "ivf2048pca");
    EXPECT_EQ(AppConfig::searchIndexType().centroid, 1024);
    f.set("searchIndexType", "hnsw");
    EXPECT_EQ(AppConfig::searchIndexType().kind, IndexType::Kind::HNSW32);
    // Unrecognised text gives the same Flat index as no text at all.
    f.set("searchIndexType", "whatever");
    EXPECT_EQ(AppConfig::searchIndexType().kind, IndexType::Kind::Flat);

    // Qualities are clamped to 0.0 to 1.0. The preview quality has its own key, so it keeps its
    // default of 0.5 here.
    f.set("ThumbnailCompressionQuality", 1.7);
    EXPECT_DOUBLE_EQ(AppConfig::thumbnailCompressionQuality(), 1.0);
    f.set("ThumbnailCompressionQuality", -0.2);
    EXPECT_DOUBLE_EQ(AppConfig::thumbnailCompressionQuality(), 0.0);
    EXPECT_DOUBLE_EQ(AppConfig::previewCompressionQuality(), 0.5);

    // The stored number selects a radius and is not the radius itself: 4 stands for 1.0, and the
    // unknown choice 9 falls back to 0.6. ClusteringMode works the same way, with 2 for 0.8 and 7
    // falling back to 0.6.
    f.set("autoFaceNamingRadius", 9);
    EXPECT_FLOAT_EQ(AppConfig::autoFaceNamingRadius(), 0.6f);
    f.set("autoFaceNamingRadius", 4);
    EXPECT_FLOAT_EQ(AppConfig::autoFaceNamingRadius(), 1.0f);
    f.set("ClusteringMode", 2);
    EXPECT_DOUBLE_EQ(AppConfig::faceClusteringThreshold(), 0.8);
    f.set("ClusteringMode", 7);
    EXPECT_DOUBLE_EQ(AppConfig::faceClusteringThreshold(), 0.6);

    EXPECT_EQ(AppConfig::thumbnailSizesToCompute().size(), 3u);
    f.set("SkipLargeOnThumbnailComputation", true);
    EXPECT_EQ(AppConfig::thumbnailSizesToCompute(),
              (std::vector<Core::ThumbnailsSize>{Core::ThumbnailsSize::mini, Core::ThumbnailsSize::medium}));
    f.set("UseHeicFormatForThumbnail", true);
    EXPECT_EQ(AppConfig::thumbnailFormat(), Core::ThumbnailFormat::HEIC);
}

TEST(AppConfig, BetaFlagForcesVideoFeatures) {
    Fixture f;
    f.set("ActivateVideoSources", false);
    EXPECT_FALSE(AppConfig::activateVideoSources());
    // The beta flag wins over the false stored above. Fixture does not save this flag, so it is
    // reset by hand below.
    SharedModule::ActiveCompilationConditions::isBeta = true;
    EXPECT_TRUE(AppConfig::activateVideoSources());
    EXPECT_TRUE(AppConfig::activateProVideoFormats());
    SharedModule::ActiveCompilationConditions::isBeta = false;
    // Too large for a 32-bit int, so the reader must return its fallback of 4 and not a truncated
    // number. The LL suffix is needed because shifting a plain int by 40 is undefined.
    f.set("faissThreadCount", 1LL << 40);
    EXPECT_EQ(AppConfig::faissThreadCount(), 4);
}

// Both the identifier and the legal page follow one flag at the time of the call. The EXPECT
// checks do not leave the test on failure, so the line that resets the flag is still reached.
TEST(QuilloApp, EditionSelectsIdentifierAndLegalPage) {
    EXPECT_EQ(QuilloApp::bundleIdentifier(), "io.tavik.Quillo");
    EXPECT_EQ(QuilloApp::URLs::legalPage(), QuilloApp::URLs::privacyPolicy());
    SharedModule::ActiveCompilationConditions::isAppStore = true;
    EXPECT_EQ(QuilloApp::bundleIdentifier(), "io.tavik.QuilloMAS");
    EXPECT_NE(QuilloApp::URLs::legalPage().find("/legal/internet-services/itunes/dev/stdeula/"),
              std::string::npos);
    SharedModule::ActiveCompilationConditions::isAppStore = false;
    EXPECT_EQ(QuilloApp::version(), (QuilloApp::Version{1, 0, 0}));
}

TEST(AppConfig, ExternalEditorsAndAutoNaming) {
    Fixture f;
    // Turning one editor off is not enough: the others are on by default, and the answer turns
    // false once the four below are off as well.
    f.set("ActivatePixelmatorFeature", false);
    EXPECT_TRUE(AppConfig::isAnyExternalEditorFeatureActive());
    for (auto key : {"ActivateAffinityFeature", "ActivateManagedDxoPhotoLab", "ActivateManagedDxoPureRaw",
                     "ActivateTopazFeature"})
        f.set(key, false);
    EXPECT_FALSE(AppConfig::isAnyExternalEditorFeatureActive());
    EXPECT_EQ(applicationAutoNamingValues(), (AutoNamingValues{0.6f, 1.6f, 1.875f, 1000}));
    // The naming values are read from the preferences on each call, so the new radius choice shows
    // up at once.
    f.set("autoFaceNamingRadius", 4);
    EXPECT_FLOAT_EQ(applicationAutoNamingValues().neighbourhoodRadius, 1.0f);
}
