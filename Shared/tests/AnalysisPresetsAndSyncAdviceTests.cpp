/*
 * Pins down two pieces of source configuration logic: matching a payload of settings against three
 * built-in presets, and advising on a sync mode for the kind of volume a source sits on. The
 * preset tests change copies of the built-in payloads and ask which preset still matches or lies
 * nearest. The advisor tests run in two stages, from volume facts to a volume kind, then from
 * kind, mode and delay to an optional warning. An empty optional means that there is nothing to
 * report.
 */
#include <gtest/gtest.h>

#include "Shared/SourceConfiguration/AnalysisPresets.h"
#include "Shared/SourceConfiguration/SourceSyncAdvisor.h"

using namespace Shared;
using Platform::JSON;

// Spot checks on values that tell the presets apart, plus the entry count of the full one. The
// last line requires two separate calls to builtin() to compare equal.
TEST(AnalysisPresets, BuiltinPresetsHoldTheirTable) {
    auto presets = AnalysisPresets::builtin();
    EXPECT_EQ(presets.full.values().size(), 18u);
    EXPECT_EQ(presets.full.values()["photo.transcriptAudio"], true);
    EXPECT_EQ(presets.fast.values()["photo.detectStyles"], true);
    EXPECT_EQ(presets.fast.values()["photo.computeNima"], false);
    EXPECT_EQ(presets.fast.values()["video.frameSampling"], "oneMinute");
    EXPECT_EQ(presets.minimal.values()["video.proxyResolution"], "");
    EXPECT_EQ(presets.minimal.values()["video.shouldGenerateWebAssets"], false);
    EXPECT_EQ(presets.minimal.values()["video.shouldCreateSummary"], true);
    EXPECT_EQ(presets.full.schemaVersion, 1);
    EXPECT_EQ(presets, AnalysisPresets::builtin());
}

// An exact match is named by key() and leaves nearestPreset() empty; a payload that matches no
// preset gets the key custom, and nearestPreset() then gives the closest preset with its number of
// differences.
TEST(AnalysisPresets, KeyAndNearestPreset) {
    auto presets = AnalysisPresets::builtin();
    auto fastPlus = presets.fast;
    // A setting that the preset does not hold is ignored, so the payload still counts as fast.
    fastPlus.setString(std::string("manual"), "sync.mode");
    EXPECT_EQ(presets.key(fastPlus), AnalysisPresetKey::fast);
    EXPECT_FALSE(presets.nearestPreset(fastPlus));

    auto fullish = presets.full;
    // One changed value out of the 18 gives a distance of 1 from full.
    fullish.setBool(false, "photo.detectFaces");
    EXPECT_EQ(presets.key(fullish), AnalysisPresetKey::custom);
    EXPECT_EQ(presets.nearestPreset(fullish), std::make_pair(AnalysisPresetKey::full, std::int64_t(1)));

    auto noProxy = presets.minimal;
    // Removing a setting that the preset holds breaks the match: an absent value is not taken as
    // equal.
    noProxy.removeValue("video.proxyResolution");
    EXPECT_EQ(presets.key(noProxy), AnalysisPresetKey::custom);
    EXPECT_EQ(presets.key(SourceConfigPayload()), AnalysisPresetKey::custom);

    // Equal distances: the earlier preset wins.
    AnalysisPresets tied{SourceConfigPayload(1, JSON{{"a", 1}}), SourceConfigPayload(1, JSON{{"b", 1}}),
                         SourceConfigPayload(1, JSON{{"c", 1}})};
    // Each preset lacks its single entry in this payload, which makes the distance 1 three times
    // over. The extra "z" adds nothing, otherwise the distance would be 2.
    EXPECT_EQ(tied.nearestPreset(SourceConfigPayload(1, JSON{{"z", 1}})),
              std::make_pair(AnalysisPresetKey::full, std::int64_t(1)));
}

// custom stands for "no preset", so reading it gives nothing and writing it leaves the presets
// unchanged. Key names are case-sensitive: the string lookup answers an unknown name with an empty
// optional, while JSON decoding throws.
TEST(AnalysisPresets, KeysAndSetting) {
    auto presets = AnalysisPresets::builtin();
    EXPECT_FALSE(presets.preset(AnalysisPresetKey::custom));
    auto before = presets;
    presets.setPreset(AnalysisPresetKey::custom, SourceConfigPayload());
    EXPECT_EQ(presets, before);
    presets.setPreset(AnalysisPresetKey::fast, SourceConfigPayload());
    EXPECT_EQ(*presets.preset(AnalysisPresetKey::fast), SourceConfigPayload());
    EXPECT_FALSE(analysisPresetKeyFromString("FULL"));
    EXPECT_EQ(JSON("custom").get<AnalysisPresetKey>(), AnalysisPresetKey::custom);
    EXPECT_THROW(JSON("Custom").get<AnalysisPresetKey>(), Platform::DecodingError);
    EXPECT_TRUE(isBuiltin(AnalysisPresetKey::minimal));
    EXPECT_FALSE(isBuiltin(AnalysisPresetKey::custom));
}

TEST(SourceSyncAdvisor, ClassifiesVolumes) {
    using SourceSyncAdvisor::VolumeFacts;
    struct Case {
        VolumeFacts facts;
        SyncVolumeKind kind;
    };
    // The rows show the precedence. A false first fact means network; after that, a missing second
    // fact or a true third or fourth one means external disk. Missing first, third and fourth
    // facts do not count against a volume, so that row is still internal.
    const Case cases[] = {
        {{false, true, false, false}, SyncVolumeKind::network},
        {{true, true, true, false}, SyncVolumeKind::externalDisk},
        {{true, true, false, true}, SyncVolumeKind::externalDisk},
        {{true, std::nullopt, false, false}, SyncVolumeKind::externalDisk},
        {{std::nullopt, true, std::nullopt, std::nullopt}, SyncVolumeKind::internalDisk},
        {{true, true, false, false}, SyncVolumeKind::internalDisk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceSyncAdvisor::volumeKind(c.facts), c.kind);
    // Stands in for the code that reads a volume's facts and reports that it could not, which must
    // end as unknown and not as a guess.
    auto unreadable = [](const std::filesystem::path&) { return std::optional<VolumeFacts>(); };
    EXPECT_EQ(SourceSyncAdvisor::volumeKind("/anything", unreadable), SyncVolumeKind::unknown);
    EXPECT_EQ(SourceSyncAdvisor::volumeKind("/no/such/place/at/all"), SyncVolumeKind::unknown);
    // Uses the real reader on a folder that exists; the kind depends on the machine, so the test
    // asks just that one was found.
    EXPECT_NE(SourceSyncAdvisor::volumeKind(std::filesystem::temp_directory_path()), SyncVolumeKind::unknown);
}

// The shortest delay accepted without a warning depends on the volume: on a network volume 5
// minutes still warns and 30 does not, on an external disk 1 minute warns and 5 does not. Realtime
// mode warns on both, whatever delay is passed along.
TEST(SourceSyncAdvisor, AdvisesAgainstEagerSyncOnSlowVolumes) {
    using M = SourceSyncMode;
    using D = SourceSyncAutoDelay;
    auto advise = [](SyncVolumeKind k, M m, D d) { return SourceSyncAdvisor::advisory(k, m, d); };
    EXPECT_EQ(advise(SyncVolumeKind::network, M::auto_, D::min5), SyncModeAdvisory::network);
    EXPECT_FALSE(advise(SyncVolumeKind::network, M::auto_, D::min30));
    EXPECT_EQ(advise(SyncVolumeKind::network, M::realtime, D::min30), SyncModeAdvisory::network);
    EXPECT_EQ(advise(SyncVolumeKind::externalDisk, M::auto_, D::min1), SyncModeAdvisory::hardDrive);
    EXPECT_EQ(advise(SyncVolumeKind::externalDisk, M::auto_, D::sec30), SyncModeAdvisory::hardDrive);
    EXPECT_FALSE(advise(SyncVolumeKind::externalDisk, M::auto_, D::min5));
    EXPECT_EQ(advise(SyncVolumeKind::externalDisk, M::realtime, D::min5), SyncModeAdvisory::hardDrive);
    // Manual and planned modes do not sync eagerly, so no mix of volume kind and delay may produce
    // a warning.
    for (auto kind : {SyncVolumeKind::internalDisk, SyncVolumeKind::unknown, SyncVolumeKind::network,
                      SyncVolumeKind::externalDisk})
        for (auto mode : {M::manual, M::planned})
            for (auto delay : kAllSourceSyncAutoDelays)
                EXPECT_FALSE(advise(kind, mode, delay));
    // Internal and unknown volumes stay silent in each mode even at 30 seconds, a delay that warns
    // on an external disk.
    for (auto mode : kAllSourceSyncModes) {
        EXPECT_FALSE(advise(SyncVolumeKind::internalDisk, mode, D::sec30));
        EXPECT_FALSE(advise(SyncVolumeKind::unknown, mode, D::sec30));
    }
}
