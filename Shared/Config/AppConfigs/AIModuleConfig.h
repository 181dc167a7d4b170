/*
 * Gathers the AI module's tuning values into groups that are read by name. Fixed values are inline
 * getters or in-class initialisers, and the others come from the user defaults, AppConfig or
 * QuilloApp. Creating an AIModuleAppConfig builds its groups in declaration order, and of these
 * only indexing takes the data locations. Changing a stored member affects that one object and
 * writes nothing back.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Shared/Config/AppConfig.h"
#include "Shared/Config/QuilloApp.h"
#include "Shared/Config/RootFolder.h"

namespace Shared {

// The AI module's configuration groups. Computed values read the user
// defaults at each access; stored ones are taken when the group is created.
struct AIModuleAppConfig {
    // Holds no data, so instances are interchangeable.
    struct FeaturesFlags {
        bool activateSearchWithClip() const;
        bool shouldActivateFaceRecognition() const;
        bool shouldActivateAutoFaceAnnotation() const;
    };

    // Three limits are float and one is double, which matters in comparisons: 0.9f widened to
    // double is about 0.89999998, so it does not equal the double 0.9.
    struct MinimalStatsForFaceIndex {
        float aesthetics = 0.1f;
        double thumbnailSize = 40.0;
        float detectionConfidence = 0.9f;
        float signatureMagnitude = 19.0f;
    };

    // The const members rule out copy assignment, for this group and for the AIModuleAppConfig
    // that contains it. To replace the settings, build a new object; copy construction still
    // works.
    struct Faces {
        Faces();
        double faceClusteringThreshold() const { return AppConfig::faceClusteringThreshold(); }
        std::int64_t numberOfNeighboursToCluster() const;
        int clusteringMinimumPoints() const { return 5; }
        std::int64_t maximumFaceCount() const { return 1000000000; }
        std::int64_t numberOfNeighboursToSearch() const;
        int faceBatchSize() const { return 8; }
        int faceReserved() const { return 0; }

        const std::string unknowFaceLabel;
        int customConcurrentAISubtasks;
        int minConcurrentAISubtasks;
        int maxConcurrentAISubtasks;
        int segmentDropFrameTolerance = 5;
        // Loaded once per object, so a later store to dbscanEpsilon reaches only groups created
        // afterwards. Aesthetics::minimumImageDimension loads its value at each call instead.
        double videoDbscanEpsilon = QuilloApp::Faces::Video::dbscanEpsilon.load();
        const double delayForFaceAnalysisLaunch = 1.0;
        const std::int64_t numberOfThreadForParallelDBSCAN;
        std::int64_t numberOfThreadForRunningFaissSearch;
        std::int64_t numberOfThreadForRunningFaissAdd;
        int minSizeOfClusterToClean = 30;
        MinimalStatsForFaceIndex minimalStatsForFaceIndex;
    };

    struct Aesthetics {
        Aesthetics();
        double minimumImageDimension() const { return QuilloApp::Aesthetics::minimumImageDimension.load(); }
        bool computeNima() const;
        bool computeClip() const;
        bool computeColorHarmony() const;
        bool computeColorScores() const;
        bool computeSaliency() const;
        bool detectStyles() const;
        bool detectDefects() const;
        bool detectFaces() const;
        bool transcriptAudio() const;
        bool instantDetectionDisabled() const { return AppConfig::instantDetectionDisabled(); }
        // Base address of the public translation service used for search terms.
        std::string translationServiceURL() const;
        bool styleDetectionUsesSaliency() const { return false; }
        // The sizes chosen from here on, medium, large and mini, are the three that
        // MediaIOModuleAppConfig::thumbnailSizes lists. Check a new choice against that list.
        Core::ThumbnailsSize styleDetectionThumbnailSize() const { return Core::ThumbnailsSize::medium; }
        Core::ThumbnailsSize keywordDetectionThumbnailSize() const { return Core::ThumbnailsSize::large; }
        Core::ThumbnailsSize colorScoresThumbnailSize() const { return Core::ThumbnailsSize::mini; }
        Core::ThumbnailsSize faceDetectionThumbnailSize() const { return Core::ThumbnailsSize::large; }
        Core::ThumbnailsSize aestheticScoreThumbnailSize() const { return Core::ThumbnailsSize::large; }

        std::uint8_t clipPredictorOptions;
        int customConcurrentAISubtasks;
        int minConcurrentAISubtasks;
        int maxConcurrentAISubtasks;

        // The numbers here are fixed; extractTwoColorPalettes alone follows the user defaults.
        struct Colors {
            int harmonyColorCount() const { return 5; }
            bool extractTwoColorPalettes() const;
            int firstHarmonyStyle() const { return 0; }
            int secondHarmonyStyle() const { return 2; }
            int colorfulnessMetric() const { return 1; }
            int harmonyAnalyserMode() const { return 0; }
        } colors;
        struct Timeouts {
            // The parameter has no name because it is ignored: 0 and 7 both give 30.
            int timeout(int) const { return 30; }
        } timeouts;
    };

    // One prefetch of 500 is a quarter of countLimit, so four of them reach it. With a purge every
    // 10 seconds, an entry that expires after 30 can linger for up to about 40.
    struct ImageCache {
        double expirySeconds() const { return 30.0; }
        int countLimit() const { return 2000; }
        int prefetchCount() const { return 500; }
        double purgeIntervalSeconds() const { return 10.0; }
        std::int64_t costLimit() const { return 10000000; }
    };

    // The three keyword scores share a fixed minimum of 0.5, while the clip threshold is a setting
    // that can change between calls.
    struct Content {
        bool detectContent() const;
        float resnetKeywordMinimumScore() const { return 0.5f; }
        float yoloKeywordMinimumScore() const { return 0.5f; }
        float placesKeywordMinimumScore() const { return 0.5f; }
        double thresholdClipSearch() const;
    };

    // The constructor leaves the members with in-class values alone, and preferedIndexingGpuDevice
    // starts empty. usearchIndexURL can be empty while saveUsearchIndexOnDisk is true, so test the
    // path before using it.
    struct Indexing {
        explicit Indexing(const DataLocations& locations);
        bool translateUsingExternalService;
        std::optional<std::string> translationCodeLangage;
        bool useUsearchClusterforClip = false;
        std::int64_t signatureChunkSize = 100000;
        int customConcurrentClipIndexation;
        int maxConcurrentClipIndexations;
        std::optional<std::string> preferedIndexingGpuDevice;
        std::int64_t signatureBatchSize = 300;
        bool saveUsearchIndexOnDisk = true;
        std::optional<std::filesystem::path> usearchIndexURL;
        IndexType indexType;
        std::int64_t rangeSearchMaxNeighborsCount() const;
        std::int64_t hnswMaxEfSearch() const;
    };

    // explicit keeps a DataLocations from turning silently into a whole configuration. The
    // locations are read during construction and not kept, so they need not outlive this call.
    explicit AIModuleAppConfig(const DataLocations& locations) : indexing(locations) {}

    FeaturesFlags featuresFlags;
    Faces faces;
    Aesthetics aesthetics;
    ImageCache imageCache;
    Content content;
    Indexing indexing;
};

} // namespace Shared
