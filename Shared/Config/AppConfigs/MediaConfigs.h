/*
 * Declares the values that the image-similarity and media input/output modules read. The first
 * type holds no data of its own, so its instances are interchangeable. The second carries its own
 * locations and defaults, so two instances can give different answers. Proxy settings are the
 * exception, since they take nothing from the instance.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Config/RootFolder.h"
#include "Shared/Config/VideoProxySettings.h"

namespace Shared {

// The image-similarity module's thumbnails, perceptual hashing and similarity values.
struct ImageSimilarityModuleAppConfig {
    static constexpr int concurrentThumbnailTasks = 4;
    struct Thumbnails {
        double compressionQuality() const;
        Core::ThumbnailFormat format() const;
        std::vector<Core::ThumbnailsSize> sizesToCompute() const;
    } thumbnails;
    struct PerceptualHashing {
        int hashSize() const { return 6; }
        int highFrequencyFactor() const { return 4; }
        int first() const { return 0; }
        int second() const { return 0; }
    } perceptualHashing;
    struct Similarity {
        bool useAdvancedInstantsDetection() const;
        int metadataSimilarityStrategy() const;
        int advancedSimilarityStrategy() const;
        bool keepFVForFuturTraining() const;
        bool computeShorterDescriptor() const;
        bool processInstantsInBatch() const;
        // Static constexpr members are implicitly inline, so they can be bound to references
        // without a definition in a source file.
        static constexpr int constants[] = {1, 3, 1, 20, 100};
        static constexpr std::pair<int, int> range{1, 2};
        static constexpr int batchSize = 20;
    } similarity;
};

// A snapshot rule of videos: above this duration, one image every interval.
struct VideoSnapshotByDuration {
    // Rules are written as brace lists filled by position, so the duration must stay declared
    // before the interval.
    double durationAbove;
    // May be a fraction: 0.5 means two images for each unit of duration.
    double snapshotInterval;
    // Compares the doubles exactly, which suits literals but not computed values.
    friend bool operator==(const VideoSnapshotByDuration&, const VideoSnapshotByDuration&) = default;
};

// The media input/output module's folders and values; folders are fixed at creation.
class MediaIOModuleAppConfig {
public:
    // Both arguments are taken by value and moved into the object. Without a second one the
    // standard defaults are used; pass a store explicitly when the object must read from another.
    explicit MediaIOModuleAppConfig(DataLocations locations,
                                    Platform::UserDefaults defaults = Platform::UserDefaults::standard());
    std::optional<std::filesystem::path> thumbnailFolderUrl;
    std::optional<std::filesystem::path> previewFolderUrl;
    std::vector<VideoSnapshotByDuration> videoSnapshotPolicies;

    std::optional<std::filesystem::path> cloudsFolderUrl() const;
    bool useSyntheticImagesForMissingAssets() const;
    double thumbnailCompressionQuality() const;
    Core::ThumbnailFormat thumbnailFormat() const;
    int videoSegmentTolerance() const { return 20; }
    // A fixed list, built anew at each call, unlike Thumbnails::sizesToCompute, which asks
    // AppConfig.
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const {
        return {Core::ThumbnailsSize::mini, Core::ThumbnailsSize::medium, Core::ThumbnailsSize::large};
    }
    double summaryScale() const { return 0.5; }
    std::optional<std::string> customPreviewPath() const;
    // Read from the catalog database's instance settings at each call.
    std::optional<std::filesystem::path> videoProxyStorageFolderUrl() const;
    VideoProxySettings proxySettings() const;

private:
    DataLocations locations_;
    // mutable lets the const getters hand this on as a non-const object.
    mutable Platform::UserDefaults defaults_;
};

} // namespace Shared
