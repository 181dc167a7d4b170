#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/JSON.h"

namespace Shared {

// The key texts of a source's configuration document.
namespace SourceConfigKey {
inline constexpr std::string_view mediaScope = "mediaScope";
inline constexpr std::string_view photoComputeNima = "photo.computeNima";
inline constexpr std::string_view photoDetectFaces = "photo.detectFaces";
inline constexpr std::string_view photoDetectStyles = "photo.detectStyles";
inline constexpr std::string_view photoDetectDefects = "photo.detectDefects";
inline constexpr std::string_view photoComputeSaliency = "photo.computeSaliency";
inline constexpr std::string_view photoComputeColorHarmony = "photo.computeColorHarmony";
inline constexpr std::string_view photoComputeColorScores = "photo.computeColorScores";
inline constexpr std::string_view photoUseKeywordDetection = "photo.useKeywordDetection";
inline constexpr std::string_view photoUseTwoColorsPalette = "photo.useTwoColorsPalette";
inline constexpr std::string_view photoComputeClip = "photo.computeClip";
inline constexpr std::string_view photoTranscriptAudio = "photo.transcriptAudio";
inline constexpr std::string_view photoComputeInstants = "photo.computeInstants";
inline constexpr std::string_view videoDetectFaces = "video.detectFaces";
inline constexpr std::string_view videoComputeClip = "video.computeClip";
inline constexpr std::string_view videoFrameSampling = "video.frameSampling";
inline constexpr std::string_view videoProxyResolution = "video.proxyResolution";
inline constexpr std::string_view videoShouldCreateSummary = "video.shouldCreateSummary";
inline constexpr std::string_view videoShouldGenerateWebAssets = "video.shouldGenerateWebAssets";
inline constexpr std::string_view videoSummaryFormat = "video.summaryFormat";
inline constexpr std::string_view videoSummaryPreset = "video.summaryPreset";
inline constexpr std::string_view videoSnapshotPolicies = "video.snapshotPolicies";
inline constexpr std::string_view importExcludeFoldersEnabled = "import.excludeFolders.enabled";
inline constexpr std::string_view importExcludeFoldersRules = "import.excludeFolders.rules";
inline constexpr std::string_view syncMode = "sync.mode";
inline constexpr std::string_view syncCheckOnForeground = "sync.checkOnForeground";
inline constexpr std::string_view syncCheckOnLaunch = "sync.checkOnLaunch";
inline constexpr std::string_view syncAutoDelay = "sync.autoDelay";
inline constexpr std::string_view syncSchedules = "sync.schedules";
inline constexpr std::string_view originPresetId = "origin.presetId";
inline constexpr std::string_view originDate = "origin.date";

// Keys that describe the source itself: "sync." and "origin." ones.
bool isSourceSpecific(std::string_view key);
} // namespace SourceConfigKey

namespace SourceConfigSentinel {
// Stored under any key, switches it off: readers answer their default.
inline constexpr std::string_view suppressed = "__suppressed__";
} // namespace SourceConfigSentinel

// One schema upgrade step: rewrites the values object in place (never the version).
class SourceConfigMigration {
public:
    virtual ~SourceConfigMigration() = default;
    virtual std::int64_t fromVersion() const = 0;
    virtual void migrate(Platform::JSON& values) const = 0;
};

using SourceConfigMigrationPtr = std::shared_ptr<const SourceConfigMigration>;

// The process's registered migrations; empty in this system. Written only at
// start-up, before the first document loads.
struct SourceConfigMigrations {
    static std::vector<SourceConfigMigrationPtr>& all();
};

class SourceConfigPayload;

struct SourceConfigMigrationRunner {
    // The document raised to `targetVersion` (steps applied in version
    // order, the first of equal versions only; a missing step is not an
    // error) and whether its version was raised. Newer documents are left alone.
    static std::pair<SourceConfigPayload, bool> run(SourceConfigPayload payload,
                                                    const std::vector<SourceConfigMigrationPtr>& migrations,
                                                    std::int64_t targetVersion);
};

} // namespace Shared
