/*
 * Checks the media settings at two levels: the application's block, built from user defaults and
 * data locations, and the per-source overlay laid over a base block. The overlay turns one frame
 * sampling value into a capture interval and snapshot policies, and reads the other settings
 * tested here from the base at the time of the call. Folder assignments therefore reach the
 * overlay when made on the base, but are ignored when made on the overlay. The tests use the real
 * application block where its defaults matter and the test configuration where distinct values are
 * easier to follow.
 */
#include <gtest/gtest.h>

#include <memory>

#include "MediaIO/MediaIOModule.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/tests/TestMediaIOConfig.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "tests/support/TempDir.h"

using namespace MediaIO;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;

namespace {

// Flattens policies into pairs of duration threshold and snapshot interval so that whole lists can
// be compared, order included. std::get throws if a policy holds another alternative, which fails
// the test.
std::vector<std::pair<double, double>> rules(const std::vector<CoreMediaIO::VideoSnapshotPolicy>& policies) {
    std::vector<std::pair<double, double>> out;
    for (const auto& policy : policies) {
        const auto& by = std::get<CoreMediaIO::VideoSnapshotPolicy::By>(policy.value);
        out.emplace_back(by.durationAbove, by.snapshotInterval);
    }
    return out;
}

// Thresholds run from the longest duration down to 0, each paired with its interval; the first
// entry is an interval of 20 above 3600.
const std::vector<std::pair<double, double>> appRules{{3600, 20}, {600, 10}, {60, 2}, {0, 0.5}};

struct AppBlock {
    QuilloTest::TempDir dir{"mediaio-config"};
    // Must follow dir, because its initializer takes a path from it and members are built in
    // declaration order.
    Platform::UserDefaults defaults{"io.tavik.Quillo", dir / "config"};
    AppBlock() { fs::create_directories(dir / "Pictures"); }
    std::shared_ptr<MediaIOModule::AppConfig> make() {
        return std::make_shared<MediaIOModule::AppConfig>(Shared::DataLocations(defaults, dir / "Pictures"),
                                                          defaults);
    }
};

// No value leaves the key out of the payload altogether, which is a different input from an
// unknown string, though both should read as automatic.
SourceMediaIOConfig overlay(std::shared_ptr<const MediaIOModuleConfig> base, const std::optional<std::string>& value) {
    auto values = Platform::JSON::object();
    if (value)
        values[SourceMediaIOConfig::frameSamplingKey] = *value;
    return SourceMediaIOConfig(std::move(base), Shared::SourceConfigPayload(1, values));
}

} // namespace

TEST(MediaIOModuleConfig, LargestThumbnailSize) {
    struct Case {
        std::vector<ThumbnailsSize> sizes;
        ThumbnailsSize largest;
    };
    // An empty list gives large. The position in the list does not matter: huge is found at the
    // front and medium-large in the middle.
    const std::vector<Case> cases{
        {{}, ThumbnailsSize::large},
        {{ThumbnailsSize::mini, ThumbnailsSize::medium, ThumbnailsSize::large}, ThumbnailsSize::large},
        {{ThumbnailsSize::huge, ThumbnailsSize::tiny}, ThumbnailsSize::huge},
        {{ThumbnailsSize::tiny}, ThumbnailsSize::tiny},
        {{ThumbnailsSize::small, ThumbnailsSize::mediumLarge, ThumbnailsSize::mini}, ThumbnailsSize::mediumLarge},
    };
    for (const auto& c : cases) {
        MediaIOTest::TestMediaIOConfig config;
        config.sizes = c.sizes;
        EXPECT_EQ(config.largestThumbnailSize(), c.largest) << c.sizes.size();
    }
}

TEST(MediaIOModuleConfig, FrameSamplingOfASource) {
    struct Case {
        std::optional<std::string> value;
        double interval;
        std::vector<std::pair<double, double>> policies;
    };
    // "thumbnailOnly" sets the interval to 0 but keeps the base's policies, while the fixed rates
    // replace them with a single rule starting at 0, such as {0, 10} for "tenSec". Matching is
    // case-sensitive, so "OneSec" falls back to the base's 0.5 like any unknown word.
    const std::vector<Case> cases{
        {std::nullopt, 0.5, appRules},
        {"auto", 0.5, appRules},
        {"thumbnailOnly", 0, appRules},
        {"oneSec", 1, {{0, 1}}},
        {"tenSec", 10, {{0, 10}}},
        {"oneMinute", 60, {{0, 60}}},
        {"OneSec", 0.5, appRules},
        {"whatever", 0.5, appRules},
        {"__suppressed__", 0.5, appRules},
    };
    AppBlock app;
    auto base = app.make();
    for (const auto& c : cases) {
        auto source = overlay(base, c.value);
        EXPECT_EQ(source.summaryCaptureInterval(), c.interval) << c.value.value_or("(none)");
        EXPECT_EQ(rules(source.videoSnapshotPolicies()), c.policies) << c.value.value_or("(none)");
    }
}

TEST(MediaIOModuleConfig, AFrameSamplingOfAnotherKindReadsAsAuto) {
    auto base = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    base->captureInterval = 3;
    auto values = Platform::JSON::object();
    // A number where a string is expected. It must neither throw nor be taken as an interval of
    // 12; the base's 3 comes through.
    values[SourceMediaIOConfig::frameSamplingKey] = 12;
    SourceMediaIOConfig source(base, Shared::SourceConfigPayload(1, values));
    EXPECT_EQ(source.summaryCaptureInterval(), 3);
}

TEST(MediaIOModuleConfig, TheOverlayPassesTheRestThroughAndIgnoresFolderAssignments) {
    auto base = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    base->thumbnails = fs::path("/data/Thumbnails");
    base->previews = fs::path("/data/Previews");
    base->quality = 0.3;
    base->format = Core::ThumbnailFormat::HEIC;
    base->customPreview = std::string("/mine");
    // "oneSec" makes the overlay active, which shows that an override of the sampling leaves the
    // unrelated settings alone.
    auto source = overlay(base, std::string("oneSec"));
    EXPECT_EQ(source.thumbnailCompressionQuality(), 0.3);
    EXPECT_EQ(source.thumbnailFormat(), Core::ThumbnailFormat::HEIC);
    EXPECT_EQ(source.customPreviewPath(), std::string("/mine"));

    // Both setters have no effect on the overlay, and clearing the preview folder does not empty
    // it either. The base is checked as well, since a forwarded assignment would move the folder
    // for every source that shares it.
    source.setThumbnailFolderUrl(fs::path("/elsewhere"));
    source.setPreviewFolderUrl(std::nullopt);
    EXPECT_EQ(source.thumbnailFolderUrl(), fs::path("/data/Thumbnails"));
    EXPECT_EQ(source.previewFolderUrl(), fs::path("/data/Previews"));
    EXPECT_EQ(base->thumbnails, fs::path("/data/Thumbnails"));
}

TEST(MediaIOModuleConfig, TheApplicationBlock) {
    AppBlock app;
    auto block = app.make();
    auto root = block->thumbnailFolderUrl();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->filename(), "Thumbnails");
    ASSERT_TRUE(block->previewFolderUrl());
    EXPECT_EQ(block->previewFolderUrl()->filename(), "Previews");
    ASSERT_TRUE(block->cloudsFolderUrl());
    // For a path that ends in a separator, parent_path() only drops that separator, so
    // ".../Clouds/" still yields "Clouds" here.
    EXPECT_EQ(block->cloudsFolderUrl()->lexically_normal().parent_path().filename(), "Clouds");
    EXPECT_FALSE(block->customPreviewPath());
    EXPECT_FALSE(block->useSyntheticImagesForMissingAssets());
    EXPECT_EQ(block->faceThumbnailFormat(), Core::ThumbnailFormat::JPEG);
    EXPECT_EQ(block->thumbnailSizes(),
              (std::vector<ThumbnailsSize>{ThumbnailsSize::mini, ThumbnailsSize::medium, ThumbnailsSize::large}));
    EXPECT_EQ(block->videoThumbnailResizeMethod(), Core::CGImage::ResizeMethod::fastest);
    EXPECT_EQ(block->summaryFormat(), "com.apple.quicktime-movie");
    EXPECT_EQ(block->summaryPreset(), "AVAssetExportPreset640x480");
    EXPECT_EQ(block->summaryCaptureInterval(), 0.5);
    EXPECT_EQ(rules(block->videoSnapshotPolicies()), appRules);
    // Only the range is checked, so the default quality can change without breaking this test.
    auto quality = block->thumbnailCompressionQuality();
    EXPECT_GE(quality, 0.0);
    EXPECT_LE(quality, 1.0);

    // Assigned on the shared block: every holder sees it, the overlay too.
    auto source = overlay(block, std::nullopt);
    block->setThumbnailFolderUrl(app.dir / "moved");
    EXPECT_EQ(source.thumbnailFolderUrl(), app.dir / "moved");
}

TEST(MediaIOModuleConfig, TheUsersPreviewFolderWins) {
    AppBlock app;
    // Stored before make(), so the preference is already in place when the block is built. The
    // folder is used exactly as given, with no "Previews" added.
    app.defaults.set(Platform::JSON((app.dir / "mine").string()), "CustomPreviewPath");
    auto block = app.make();
    EXPECT_EQ(block->previewFolderUrl(), app.dir / "mine");
    EXPECT_EQ(block->customPreviewPath(), (app.dir / "mine").string());
}
