/*
 * Answers the media modules' settings from two sources. ImageSimilarityModuleAppConfig goes to the
 * application-wide defaults, whereas MediaIOModuleAppConfig reads its own keys from the defaults_
 * it was given and asks AppConfig for thumbnail quality and format. The thumbnail and preview
 * folders are worked out in the constructor, but cloudsFolderUrl asks locations_ at each call.
 */
#include "Shared/Config/AppConfigs/MediaConfigs.h"

#include "Shared/Config/AppConfig.h"
#include "Shared/Config/AppConfigs/PathOrNone.h"
#include "Shared/Config/InstancePrefKeys.h"

namespace Shared {
namespace {
using K = InstancePrefKeys;
using ConfigDetail::orNone;
} // namespace

double ImageSimilarityModuleAppConfig::Thumbnails::compressionQuality() const {
    return AppConfig::thumbnailCompressionQuality();
}
Core::ThumbnailFormat ImageSimilarityModuleAppConfig::Thumbnails::format() const {
    return AppConfig::thumbnailFormat();
}
std::vector<Core::ThumbnailsSize> ImageSimilarityModuleAppConfig::Thumbnails::sizesToCompute() const {
    return AppConfig::thumbnailSizesToCompute();
}
bool ImageSimilarityModuleAppConfig::Similarity::useAdvancedInstantsDetection() const {
    return K::UseAdvancedInstantsDetection.get(AppConfig::defaults());
}
int ImageSimilarityModuleAppConfig::Similarity::metadataSimilarityStrategy() const {
    return AppConfig::metadataDetectionSimilarityStrategy();
}
int ImageSimilarityModuleAppConfig::Similarity::advancedSimilarityStrategy() const {
    return AppConfig::advancedInstantsDetectionSimilarityStrategy();
}
bool ImageSimilarityModuleAppConfig::Similarity::keepFVForFuturTraining() const {
    return K::KeepFVForFuturTraining.get(AppConfig::defaults());
}
bool ImageSimilarityModuleAppConfig::Similarity::computeShorterDescriptor() const {
    return K::ComputeShorterDescriptor.get(AppConfig::defaults());
}
bool ImageSimilarityModuleAppConfig::Similarity::processInstantsInBatch() const {
    return K::ProcessInstantsInBatch.get(AppConfig::defaults());
}

MediaIOModuleAppConfig::MediaIOModuleAppConfig(DataLocations locations, Platform::UserDefaults defaults)
    : locations_(std::move(locations)), defaults_(std::move(defaults)) {
    // Assigned in the body because the header declares locations_ and defaults_ after the folder
    // members; in the initialiser list those two would not be built yet.
    thumbnailFolderUrl = orNone([&] { return locations_.thumbnailsFolderURL(); });
    // Ordered from the longest duration down, so the first rule that fits is the most specific. A
    // duration of 900 is above 600 but not above 3600, so it takes the interval 10, about 90
    // images.
    videoSnapshotPolicies = {{3600, 20}, {600, 10}, {60, 2}, {0, 0.5}};
    // A custom path wins, and previewsFolderURL is then not asked. The key is read once here, so
    // after a change customPreviewPath() gives the new value while previewFolderUrl keeps the old
    // one.
    if (auto custom = K::CustomPreviewPath.get(defaults_))
        previewFolderUrl = std::filesystem::path(*custom);
    else
        previewFolderUrl = orNone([&] { return locations_.previewsFolderURL(); });
}

std::optional<std::filesystem::path> MediaIOModuleAppConfig::cloudsFolderUrl() const {
    return orNone([&] { return locations_.cloudsFolderURL(); });
}
bool MediaIOModuleAppConfig::useSyntheticImagesForMissingAssets() const {
    return K::UseSytheticImagesForMissingAssets.get(defaults_);
}
double MediaIOModuleAppConfig::thumbnailCompressionQuality() const {
    return AppConfig::thumbnailCompressionQuality();
}
Core::ThumbnailFormat MediaIOModuleAppConfig::thumbnailFormat() const {
    return AppConfig::thumbnailFormat();
}
std::optional<std::string> MediaIOModuleAppConfig::customPreviewPath() const {
    return K::CustomPreviewPath.get(defaults_);
}

} // namespace Shared
