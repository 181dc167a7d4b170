#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Catalog/CatalogType.h"
#include "Shared/Config/InterfaceConstants.h"
#include "Shared/Config/VideoProxySettings.h"
#include "Shared/Config/VisualSearchEncoder.h"

namespace Shared {

// The kind of vector index of image embeddings.
struct IndexType {
    enum class Kind { HNSW, IVF_Flat, IVF_PCA, HNSW_PCA, IVF_PQ, Auto, Flat, HNSW32 };
    Kind kind = Kind::Flat;
    int m = 0, centroid = 0, components = 0, nodes = 0, bit = 0;
    friend bool operator==(const IndexType&, const IndexType&) = default;
};

// Process-wide configuration values computed from the user defaults at each
// read (unless noted as cached), with their fallbacks and clamping.
struct AppConfig {
    // The defaults read from; the standard domain unless a test replaces it.
    static Platform::UserDefaults defaults();
    static void setDefaults(std::optional<Platform::UserDefaults> defaults);
    // Processor count and architecture may be replaced for tests.
    static int& processorCount();

    static bool checkIncrementalSourceChanges();
    static bool checkIncrementalSourceChangesAtLaunch();
    static double sourceSyncRefreshInterval();
    static bool autoConnectToRealTimeAfterSync();
    static bool useXPCForMetadata();
    static bool activateVespiroFeature();
    static bool shouldActivateNewPipelineWithXPC();
    static bool activateVideoBin();
    static bool activateLUTs();
    static std::vector<std::string> lutFolders();
    static bool activateCatalogsIngestionsByFolderBatch();
    static bool enablePreviewWindow();
    static bool enableInfoWindow();
    static bool activateRemoteSearch();
    static bool canShareAlbums();
    static bool activateFinderRealTimeSync();
    static bool activateDuplicatesManagement();
    static bool enableVideoProxyComputation();
    static bool showDebugMenu();
    static bool isSandboxedVersion();
    static bool aiComputeNima();
    static bool isFaceIndexationEnabled();
    static bool preventSystemSleepDuringIngestion();
    static bool overrideComputeUnitsToBypassANE();
    static bool aiDetectContent();
    static bool separateInstantVersionsInSort();
    static bool useCustomAestheticScore();
    static std::optional<std::string> defaultLanguageForSearch();
    static std::optional<std::string> customPreviewPath();
    static std::int64_t representationCountToClusterFaces();

    // Read once per process.
    static bool instantDetectionEnabled();
    static Core::ThumbnailsSize smallestComputedThumbnailSize();
    static Core::ThumbnailsSize largestComputedThumbnailSize();

    static bool activateVideoSources();
    static bool activateProVideoFormats();
    static std::int32_t faissThreadCount();
    static int customConcurrentAISubtasks();
    static void setCustomConcurrentAISubtasks(int value);
    static int customConcurrentClipIndexation();
    static void setCustomConcurrentClipIndexation(int value);
    static int clipPredictorOptions();
    static IndexType searchIndexType();
    static double faceClusteringThreshold();
    static float autoFaceNamingRadius();
    static double thumbnailCompressionQuality();
    static double previewCompressionQuality();
    static Core::ThumbnailFormat thumbnailFormat();
    static std::vector<Core::ThumbnailsSize> thumbnailSizesToCompute();
    static int metadataDetectionSimilarityStrategy();
    static int advancedInstantsDetectionSimilarityStrategy();

    // Catalog kinds that may be added as sources: the desktop kinds, then
    // the video kinds when video sources are on.
    static std::vector<CatalogType> supportedCatalogTypes();
    // Video proxies, from the catalog database's per-instance settings.
    static VideoProxySettings videoProxySettings();
    static bool videoProxyGenerationEnabled();
    static std::optional<std::filesystem::path> videoProxyStorageFolderURL();

    // The app and aesthetic databases, set by the start-up registration
    // (setting replaces the previous pair).
    static std::optional<IndexingDatabases> indexingDatabases();
    static void setIndexingDatabases(std::optional<IndexingDatabases> databases);
    // The encoder of the index "index.search" in the root folder.
    static VisualSearchEncoder visualSearchEncoder();
    // Records it in the app database; nothing without the databases.
    static void recordVisualSearchEncoder(VisualSearchEncoder encoder);

    // The desktop's control accent colour, read once at first use. The
    // interface layer tells where it comes from before the first read;
    // without a source (or when it answers none) the system blue is used.
    static ThemeColor accentColor();
    static void setAccentColorSource(std::function<std::optional<ThemeColor>()> source);

    // Feature switches of the AI module's configuration.
    static bool activateInstagramFeature();
    static bool activateLightroomCloudFeature();
    static bool activatePixelmatorFeature();
    static bool activateAffinityFeature();
    static bool activateManagedDxoPhotoLab();
    static bool activateManagedDxoPureRaw();
    static bool activateTopazFeature();
    static bool activateManagedLuminar();
    static bool activateXMPRoundTrip();
    static bool activateDxoParsing();
    static bool activateOn1Parsing();
    static bool shouldActivateNewPipeline();
    static bool enableVideoAudioTranscription();
    static bool instantDetectionDisabled() { return !instantDetectionEnabled(); }
    // True at the first of five editor switches that is on.
    static bool isAnyExternalEditorFeatureActive();
};

// The application's automatic face-naming values for the annotation module.
struct AutoNamingValues {
    float neighbourhoodRadius = 0.6f;
    float zeroWeightDistanceRatio = 1.6f;
    float massThreshold = 1.875f;
    std::int64_t neighbourLimit = 1000;
    friend bool operator==(const AutoNamingValues&, const AutoNamingValues&) = default;
};
// The radius from the "autoFaceNamingRadius" preference, the rest from the
// settable values of QuilloApp::Faces::AutoNaming.
AutoNamingValues applicationAutoNamingValues();

} // namespace Shared
