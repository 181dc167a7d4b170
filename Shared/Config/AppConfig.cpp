/*
 * Reads preferences through typed keys and turns them into values that the rest of the program can
 * use directly. A getter fetches the current defaults under a mutex, reads its key and, where
 * needed, clamps the number or maps it to an enum with a fallback. Most results follow a changed
 * preference at the next call, but a few are kept in function statics from their first use.
 * Setters store the raw number and leave range checks to the getters.
 */
#include "Shared/Config/AppConfig.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>

#include "Shared/Config/EnumeratedSettings.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Config/QuilloApp.h"
#include "Shared/Modules/SharedModule.h"
#include "Shared/Utils/CPUArchitecture.h"
#include "Shared/Utils/PerformanceMode.h"

namespace Shared {
namespace {

std::mutex& defaultsMutex() {
    static std::mutex m;
    return m;
}
// Shared by defaults() and setDefaults(); hold defaultsMutex() while using the returned reference.
std::optional<Platform::UserDefaults>& overrideDefaults() {
    static std::optional<Platform::UserDefaults> d;
    return d;
}

using K = InstancePrefKeys;

} // namespace

// Returns by value, so the caller's object does not depend on the lock or on a later
// setDefaults().
Platform::UserDefaults AppConfig::defaults() {
    std::lock_guard lock(defaultsMutex());
    return overrideDefaults() ? *overrideDefaults() : Platform::UserDefaults::standard();
}

// Passing none goes back to the standard domain. Values already cached in function statics do not
// change, so a replacement must be in place before their first read.
void AppConfig::setDefaults(std::optional<Platform::UserDefaults> d) {
    std::lock_guard lock(defaultsMutex());
    overrideDefaults() = std::move(d);
}

// Returns a reference so that the count can be assigned. The new number is used by the next
// customConcurrentClipIndexation() call.
int& AppConfig::processorCount() {
    static int count = PerformanceModeManager::defaultProcessorCount();
    return count;
}

// Like the other plain getters, this fetches the defaults anew at each call. Two calls in a row
// can therefore differ if the preference changes between them; keep the result in a local where
// one operation needs a steady answer.
bool AppConfig::checkIncrementalSourceChanges() {
    return K::CheckIncrementalSourceChangesV2.get(defaults());
}
bool AppConfig::checkIncrementalSourceChangesAtLaunch() {
    return K::CheckIncrementalSourceChangesAtLaunchV2.get(defaults());
}
double AppConfig::sourceSyncRefreshInterval() {
    return K::SourceSyncRefreshInterval.get(defaults());
}
bool AppConfig::autoConnectToRealTimeAfterSync() {
    return K::AutoConnectToRealTimeAfterSync.get(defaults());
}
bool AppConfig::useXPCForMetadata() {
    return K::UseXPCForMetadata.get(defaults());
}
bool AppConfig::activateVespiroFeature() {
    return K::ActivateVespiroFeature.get(defaults());
}
bool AppConfig::shouldActivateNewPipelineWithXPC() {
    return K::shouldActivateNewPipelineWithXPC.get(defaults());
}
bool AppConfig::activateVideoBin() {
    return K::ActivateVideoBin.get(defaults());
}
bool AppConfig::activateLUTs() {
    return K::ActivateLUTs.get(defaults());
}
std::vector<std::string> AppConfig::lutFolders() {
    return K::LUTFolders.get(defaults());
}
bool AppConfig::activateCatalogsIngestionsByFolderBatch() {
    return K::ActivateCatalogsIngestionsByFolderBatch.get(defaults());
}
bool AppConfig::enablePreviewWindow() {
    return K::enablePreviewWindow.get(defaults());
}
bool AppConfig::enableInfoWindow() {
    return K::enableInfoWindow.get(defaults());
}
bool AppConfig::activateRemoteSearch() {
    return K::ActivateRemoteSearch.get(defaults());
}
bool AppConfig::canShareAlbums() {
    return K::CanShareAlbums.get(defaults());
}
bool AppConfig::activateFinderRealTimeSync() {
    return K::ActivateFinderRealTimeSync.get(defaults());
}
bool AppConfig::activateDuplicatesManagement() {
    return K::ActivateDuplicatesManagement.get(defaults());
}
bool AppConfig::enableVideoProxyComputation() {
    return K::enableVideoProxyComputation.get(defaults());
}
bool AppConfig::showDebugMenu() {
    return K::ShowDebugMenu.get(defaults());
}
// Answers from the stored preference, not by examining the running process.
bool AppConfig::isSandboxedVersion() {
    return K::IsASanboxedVersion.get(defaults());
}
bool AppConfig::aiComputeNima() {
    return K::AIComputeNima.get(defaults());
}
bool AppConfig::isFaceIndexationEnabled() {
    return K::isFaceIndexationEnabled.get(defaults());
}
bool AppConfig::preventSystemSleepDuringIngestion() {
    return K::PreventSystemSleepDuringIngestion.get(defaults());
}
bool AppConfig::overrideComputeUnitsToBypassANE() {
    return K::overrideComputeUnitsToBypassANE.get(defaults());
}
bool AppConfig::aiDetectContent() {
    return K::AIDetectContent.get(defaults());
}
bool AppConfig::separateInstantVersionsInSort() {
    return K::SeparateInstantVersionsInSort.get(defaults());
}
bool AppConfig::useCustomAestheticScore() {
    return K::UseCustomAestheticScore.get(defaults());
}
// There is no fallback at this level, so callers must handle none.
std::optional<std::string> AppConfig::defaultLanguageForSearch() {
    return K::defaultLanguageForSearch.get(defaults());
}
std::optional<std::string> AppConfig::customPreviewPath() {
    return K::CustomPreviewPath.get(defaults());
}
std::int64_t AppConfig::representationCountToClusterFaces() {
    return K::RepresentationCountToClusterFaces.get(defaults());
}

// Fixed at the first call: a later change of the preference shows only after a restart.
bool AppConfig::instantDetectionEnabled() {
    static const bool value = K::InstantDetectionEnabled.get(defaults());
    return value;
}

// Takes the first entry, which relies on thumbnailSizesToCompute() listing sizes from small to
// large. The result is cached, so it can differ from that list once the preference changes.
Core::ThumbnailsSize AppConfig::smallestComputedThumbnailSize() {
    static const Core::ThumbnailsSize value = [] {
        auto sizes = thumbnailSizesToCompute();
        return sizes.empty() ? Core::ThumbnailsSize::mini : sizes.front();
    }();
    return value;
}

// The counterpart at the end of the list: medium if large thumbnails are skipped at the first
// read, otherwise large. It is cached as well.
Core::ThumbnailsSize AppConfig::largestComputedThumbnailSize() {
    static const Core::ThumbnailsSize value = [] {
        auto sizes = thumbnailSizesToCompute();
        return sizes.empty() ? Core::ThumbnailsSize::large : sizes.back();
    }();
    return value;
}

// A beta build turns this on whatever the preference says; the key is then not even read.
bool AppConfig::activateVideoSources() {
    return SharedModule::ActiveCompilationConditions::isBeta || K::ActivateVideoSources.get(defaults());
}

bool AppConfig::activateProVideoFormats() {
    return SharedModule::ActiveCompilationConditions::isBeta || K::ActivateProVideoFormats.get(defaults());
}

// The key yields a wider integer, so the range is checked before narrowing; a plain cast could
// turn a huge number into an unrelated one.
std::int32_t AppConfig::faissThreadCount() {
    auto v = K::faissThreadCount.get(defaults());
    // Outside the 32-bit range the fallback applies.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return 4;
    return static_cast<std::int32_t>(v);
}

int AppConfig::customConcurrentAISubtasks() {
    auto v = K::customConcurrentAISubtasks.get(defaults());
    // -1 stands for automatic and is tested before the clamp, which would otherwise treat it as an
    // ordinary number. Automatic means the maximum on arm64 and a separate default elsewhere.
    if (v == -1)
        return CPUArchitectureInfo::isArm64() ? QuilloApp::Hardware::maxConcurrentAISubtasks
                                              : QuilloApp::Hardware::defaultConcurrentAISubtasksOnIntel;
    return static_cast<int>(std::clamp<std::int64_t>(v, QuilloApp::Hardware::minConcurrentAISubtasks,
                                                     QuilloApp::Hardware::maxConcurrentAISubtasks));
}

// Stores the number unchecked. Writing -1 returns to the automatic choice, and a number out of
// range is clamped when read.
void AppConfig::setCustomConcurrentAISubtasks(int value) {
    auto d = defaults();
    K::customConcurrentAISubtasks.set(d, value);
}

int AppConfig::customConcurrentClipIndexation() {
    auto v = K::customConcurrentClipIndexation.get(defaults());
    // Leaves four processors free but allows at least two tasks. With 10 processors the cap is 6:
    // automatic gives 6 on arm64 and 1 elsewhere, and a stored 20 becomes 6. With 16 the cap is
    // 12, yet automatic stops at 8.
    const int c = std::max(processorCount() - 4, 2);
    if (v == -1)
        return CPUArchitectureInfo::isArm64() ? std::min(c, 8) : 1;
    // Zero and negatives other than -1 become one task, so indexing never gets a count of zero.
    if (v < 1)
        return 1;
    return static_cast<int>(std::min<std::int64_t>(c, v));
}

void AppConfig::setCustomConcurrentClipIndexation(int value) {
    auto d = defaults();
    K::customConcurrentClipIndexation.set(d, value);
}

// Accepts 0 to 3; anything else, such as 4 or -1, reads as 1.
int AppConfig::clipPredictorOptions() {
    auto v = K::clipPredictorOptions.get(defaults());
    return (v >= 0 && v <= 3) ? static_cast<int>(v) : 1;
}

// Matches the preference without regard to case, so "HNSW16" and "hnsw16" are the same. Unknown or
// empty text falls through to the Flat kind.
IndexType AppConfig::searchIndexType() {
    auto text = K::searchIndexType.get(defaults());
    // The lambda takes unsigned char because std::tolower is undefined for negative char values,
    // which non-ASCII bytes can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    using Kd = IndexType::Kind;
    if (text == "auto")
        return {Kd::Auto};
    if (text == "hnsw")
        return {Kd::HNSW32};
    if (text == "hnsw16")
        return {Kd::HNSW, 16};
    if (text == "ivf512")
        return {Kd::IVF_Flat, 0, 512};
    if (text == "ivf1024")
        return {Kd::IVF_Flat, 0, 1024};
    // The braces fill IndexType in declaration order: kind, m, centroid, components, nodes, bit.
    // This one has 1024 centroids and 256 components; the PQ forms below set m to 64 and bit to 8.
    // Reordering those fields would silently change every entry here.
    if (text == "ivf1024pca" || text == "ivf2048pca")
        return {Kd::IVF_PCA, 0, 1024, 256};
    if (text == "ivf1024pq64x8")
        return {Kd::IVF_PQ, 64, 1024, 0, 0, 8};
    if (text == "ivf2048pq64x8")
        return {Kd::IVF_PQ, 64, 2048, 0, 0, 8};
    return {Kd::Flat};
}

// A raw value that names no clustering mode gives 0.6 rather than an error.
double AppConfig::faceClusteringThreshold() {
    auto mode = clusteringModeFromRaw(K::ClusteringMode.get(defaults()));
    return mode ? threshold(*mode) : 0.6;
}

float AppConfig::autoFaceNamingRadius() {
    auto r = autoFaceNamingRadiusFromRaw(K::autoFaceNamingRadius.get(defaults()));
    return static_cast<float>(r ? radius(*r) : 0.6);
}

// Keeps the quality within 0 to 1: a stored 1.4 reads as 1.0 and -0.2 as 0.0.
double AppConfig::thumbnailCompressionQuality() {
    return std::clamp(K::ThumbnailCompressionQuality.get(defaults()), 0.0, 1.0);
}

double AppConfig::previewCompressionQuality() {
    return std::clamp(K::PreviewCompressionQuality.get(defaults()), 0.0, 1.0);
}

Core::ThumbnailFormat AppConfig::thumbnailFormat() {
    return K::UseHeicFormatForThumbnail.get(defaults()) ? Core::ThumbnailFormat::HEIC
                                                        : Core::ThumbnailFormat::JPEG;
}

// Order matters: smallestComputedThumbnailSize() takes the front and
// largestComputedThumbnailSize() the back. Keep the sizes ascending when adding one.
std::vector<Core::ThumbnailsSize> AppConfig::thumbnailSizesToCompute() {
    using S = Core::ThumbnailsSize;
    if (K::SkipLargeOnThumbnailComputation.get(defaults()))
        return {S::mini, S::medium};
    return {S::mini, S::medium, S::large};
}

// Only 0 and 2 are kept; everything else, for example 7, reads as 1.
int AppConfig::metadataDetectionSimilarityStrategy() {
    auto v = K::MetadataDetectionSimilarityStragegy.get(defaults());
    return v == 0 ? 0 : v == 2 ? 2 : 1;
}

// Accepts 0 to 5 and reads anything else as 0.
int AppConfig::advancedInstantsDetectionSimilarityStrategy() {
    auto v = K::AdvancedInstantsDetectionSimilarityStragegy.get(defaults());
    return (v >= 0 && v <= 5) ? static_cast<int>(v) : 0;
}

} // namespace Shared

namespace Shared {

bool AppConfig::activateInstagramFeature() {
    return K::ActivateInstagramFeature.get(defaults());
}
bool AppConfig::activateLightroomCloudFeature() {
    return K::ActivateLightroomCloudFeature.get(defaults());
}
bool AppConfig::activatePixelmatorFeature() {
    return K::ActivatePixelmatorFeature.get(defaults());
}
bool AppConfig::activateAffinityFeature() {
    return K::ActivateAffinityFeature.get(defaults());
}
bool AppConfig::activateManagedDxoPhotoLab() {
    return K::ActivateManagedDxoPhotoLab.get(defaults());
}
bool AppConfig::activateManagedDxoPureRaw() {
    return K::ActivateManagedDxoPureRaw.get(defaults());
}
bool AppConfig::activateTopazFeature() {
    return K::ActivateTopazFeature.get(defaults());
}
bool AppConfig::activateManagedLuminar() {
    return K::ActivateManagedLuminar.get(defaults());
}
bool AppConfig::activateXMPRoundTrip() {
    return K::ActivateXMPRoundTrip.get(defaults());
}
bool AppConfig::activateDxoParsing() {
    return K::ActivateDxoParsing.get(defaults());
}
bool AppConfig::activateOn1Parsing() {
    return K::ActivateOn1Parsing.get(defaults());
}
bool AppConfig::shouldActivateNewPipeline() {
    return K::shouldActivateNewPipeline.get(defaults());
}
bool AppConfig::enableVideoAudioTranscription() {
    // This key is obtained by calling a function, unlike the other keys, which are used as
    // members.
    return K::enableVideoAudioTranscription().get(defaults());
}

// The Luminar, Lightroom cloud and Instagram switches do not count here. Evaluation stops at the
// first switch that is on, so the later keys are not read.
bool AppConfig::isAnyExternalEditorFeatureActive() {
    return activatePixelmatorFeature() || activateAffinityFeature() || activateManagedDxoPhotoLab() ||
           activateManagedDxoPureRaw() || activateTopazFeature();
}

// Builds a snapshot: later changes to the preference or to the QuilloApp values need another call.
// The radius comes through the getter, so its 0.6 fallback applies here too.
AutoNamingValues applicationAutoNamingValues() {
    AutoNamingValues v;
    v.neighbourhoodRadius = AppConfig::autoFaceNamingRadius();
    v.zeroWeightDistanceRatio = QuilloApp::Faces::AutoNaming::zeroWeightDistanceRatio;
    v.massThreshold = QuilloApp::Faces::AutoNaming::massThreshold;
    v.neighbourLimit = QuilloApp::Faces::AutoNaming::neighbourLimit;
    return v;
}

} // namespace Shared
