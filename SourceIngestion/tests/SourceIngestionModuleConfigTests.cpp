/*
 * Checks how ingestion settings are worked out from user defaults and from the payload of a single
 * source. The application-wide config reads the defaults on each call, so one object follows later
 * changes. The per-source config wraps it and lets payload keys override video web assets, face
 * detection in videos and proxy size. Each test starts with an empty temporary defaults folder, so
 * the first expectations show the values used when nothing is set.
 */
#include <gtest/gtest.h>

#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using Core::ThumbnailsSize;

namespace {

// dir must be declared before defaults, because members are built in that order and defaults is
// given its path.
struct Configured {
    Configured() : defaults("io.tavik.QuilloTest", dir.path()) {}
    std::shared_ptr<SourceIngestionAppConfig> make() {
        return std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root");
    }
    QuilloTest::TempDir dir;
    Platform::UserDefaults defaults;
};

Shared::SourceConfigPayload payload(Platform::JSON values) { return Shared::SourceConfigPayload(1, std::move(values)); }

} // namespace

// The config is made once and not rebuilt after the defaults change, so the second half fails if a
// value is cached at construction.
TEST(SourceIngestionAppConfig, ReadsTheDefaultsAtEachCall) {
    Configured c;
    auto config = c.make();
    EXPECT_EQ(config->integrityFoldersUrl(), c.dir.path() / "Root" / "Integrity");
    EXPECT_EQ(config->thumbnailSizes(), (std::vector<ThumbnailsSize>{ThumbnailsSize::mini, ThumbnailsSize::medium,
                                                                     ThumbnailsSize::large}));
    EXPECT_EQ(config->thumbnailTargetSize(), ThumbnailsSize::tiny);
    EXPECT_DOUBLE_EQ(config->previewCompressionQuality(), 0.5);
    EXPECT_DOUBLE_EQ(config->minSizeForIngestedImages(), 256.0);
    EXPECT_TRUE(config->checkIncrementalSourceChangesWithAppleAPI());
    EXPECT_EQ(config->delayBetweenIncrementalChangesCheck(), 30);
    EXPECT_EQ(config->proxySettings().longDimension, CoreMediaIO::ProxyLongDimension::w320);

    c.defaults.set(true, "SkipLargeOnThumbnailComputation");
    // The quality is clamped to the range 0 to 1: 1.7 reads back as 1.0, and -0.2 further down as
    // 0.0.
    c.defaults.set(1.7, "PreviewCompressionQuality");
    c.defaults.set(1000, "MinSizeForIngestedImages");
    c.defaults.set(true, "UseHeicFormatForThumbnail");
    EXPECT_EQ(config->thumbnailSizes(), (std::vector<ThumbnailsSize>{ThumbnailsSize::mini, ThumbnailsSize::medium}));
    EXPECT_TRUE(config->skipLargeOnThumbnailComputation());
    EXPECT_DOUBLE_EQ(config->previewCompressionQuality(), 1.0);
    EXPECT_DOUBLE_EQ(config->minSizeForIngestedImages(), 1000.0);
    EXPECT_EQ(config->thumbnailFormat(), Core::ThumbnailFormat::HEIC);
    c.defaults.set(-0.2, "PreviewCompressionQuality");
    EXPECT_DOUBLE_EQ(config->previewCompressionQuality(), 0.0);
}

TEST(SourceIngestionConfig, LetsTheSourceOverrideThreeSettings) {
    Configured c;
    auto base = c.make();
    // The payload wins in both directions: false beats a default of true, and true beats a default
    // of false. Without the key the default stands.
    EXPECT_TRUE(SourceIngestionConfig(base, payload(Platform::JSON::object())).generateVideoWebAssets());
    EXPECT_FALSE(SourceIngestionConfig(base, payload({{"video.shouldGenerateWebAssets", false}})).generateVideoWebAssets());
    c.defaults.set(false, "GenerateVideoWebAssets");
    EXPECT_TRUE(SourceIngestionConfig(base, payload({{"video.shouldGenerateWebAssets", true}})).generateVideoWebAssets());

    // The payload can switch face detection off but not on. While the default is unset, true in
    // the payload still gives false. Once the default is true, false under either the video or the
    // photo key turns it off.
    EXPECT_FALSE(SourceIngestionConfig(base, payload({{"video.detectFaces", true}})).detectFacesInVideos());
    c.defaults.set(true, "shouldActivateFacesVideo");
    EXPECT_TRUE(SourceIngestionConfig(base, payload(Platform::JSON::object())).detectFacesInVideos());
    EXPECT_FALSE(SourceIngestionConfig(base, payload({{"photo.detectFaces", false}})).detectFacesInVideos());
    EXPECT_FALSE(SourceIngestionConfig(base, payload({{"video.detectFaces", false}})).detectFacesInVideos());

    // Only the exact texts w1920 and w1280 are accepted. A missing or capital w, an unlisted width
    // such as w1000, or other text falls back to w320.
    struct Case {
        const char* value;
        CoreMediaIO::ProxyLongDimension expected;
    } cases[] = {{"w1920", CoreMediaIO::ProxyLongDimension::w1920}, {"w1280", CoreMediaIO::ProxyLongDimension::w1280},
                 {"w1000", CoreMediaIO::ProxyLongDimension::w320},  {"1280", CoreMediaIO::ProxyLongDimension::w320},
                 {"W1280", CoreMediaIO::ProxyLongDimension::w320},  {"w", CoreMediaIO::ProxyLongDimension::w320},
                 {"wide", CoreMediaIO::ProxyLongDimension::w320}};
    for (const auto& k : cases)
        EXPECT_EQ(SourceIngestionConfig(base, payload({{"video.proxyResolution", k.value}})).proxySettings().longDimension,
                  k.expected)
            << k.value;

    // Setting the integrity folder through the per-source config must not make it differ from the
    // base config.
    SourceIngestionConfig perSource(base, payload(Platform::JSON::object()));
    perSource.setIntegrityFoldersUrl(std::filesystem::path("/elsewhere"));
    EXPECT_EQ(perSource.integrityFoldersUrl(), base->integrityFoldersUrl());
}
