/*
 * Gives typed access to the application's saved settings: a caller picks a key object and hands it
 * a defaults store, as DataLocations does with QuilloRootFolder.get(defaults_). Plain keys carry a
 * value for the case where nothing is stored, while the Opt kinds have none and leave absence to
 * the caller. registerFirstStartDefaults writes some of these settings, and for several its value
 * differs from the default given here, so the value in force depends on whether it has run. The
 * key objects are constants shared by the whole program; the saved values live in the store.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Shared/Config/DefaultsKey.h"
#include "Shared/Config/ServerAccessMode.h"

namespace Shared {

// Every user-defaults key of the application, under its literal name with
// its type and default. Member names are the key names.
struct InstancePrefKeys {
    using Bool = DefaultsKey<bool>;
    using Int = DefaultsKey<std::int64_t>;
    using Double = DefaultsKey<double>;
    using String = DefaultsKey<std::string>;
    using OptString = OptionalDefaultsKey<std::string>;
    using OptURL = OptionalDefaultsKey<std::filesystem::path>;
    using OptDate = OptionalDefaultsKey<Platform::Date>;

    // The string literal, not the member name, is what the store is searched by. Changing a
    // literal leaves values saved under the old name unread, and the setting returns to its
    // default.
    static inline const Bool ActivateSearchWithClip{"ActivateSearchWithClip", true};
    static inline const Bool ActivateInstagramFeature{"ActivateInstagramFeature", true};
    static inline const Bool ActivateLightroomCloudFeature{"ActivateLightroomCloudFeature", true};
    static inline const Bool ActivatePixelmatorFeature{"ActivatePixelmatorFeature", true};
    // Off by default, unlike the other switches here whose names start with Activate.
    static inline const Bool ActivateAffinityFeature{"ActivateAffinityFeature", false};
    static inline const Bool ActivateManagedDxoPhotoLab{"ActivateManagedDxoPhotoLab", true};
    static inline const Bool ActivateManagedDxoPureRaw{"ActivateManagedDxoPureRaw", true};
    static inline const Bool ActivateTopazFeature{"ActivateTopazFeature", true};
    static inline const Bool ActivateManagedLuminar{"ActivateManagedLuminar", true};
    static inline const Bool ActivateXMPRoundTrip{"ActivateXMPRoundTrip", true};
    static inline const Bool ActivateDxoParsing{"ActivateDxoParsing", true};
    static inline const Bool ActivateOn1Parsing{"ActivateOn1Parsing", true};
    static inline const Bool shouldActivateNewPipeline{"shouldActivateNewPipeline", true};
    static inline const Bool shouldActivateNewPipelineWithXPC{"shouldActivateNewPipelineWithXPC", false};
    static inline const Bool UseXPCForMetadata{"UseXPCForMetadata", true};
    static inline const Bool ActivateVespiroFeature{"ActivateVespiroFeature", true};
    static inline const Bool ActivateCatalogsIngestionsByFolderBatch{
        "ActivateCatalogsIngestionsByFolderBatch", true};
    static inline const Bool ActivateProVideoFormats{"ActivateProVideoFormats", true};
    static inline const Bool ActivateVideoSources{"ActivateVideoSources", true};
    static inline const Bool ActivateRemoteSearch{"ActivateRemoteSearch", true};
    static inline const Bool GenerateVideoWebAssets{"GenerateVideoWebAssets", true};
    static inline const Bool CanShareAlbums{"CanShareAlbums", true};
    static inline const Bool ActivateVideoBin{"ActivateVideoBin", true};
    static inline const Bool ActivateLUTs{"ActivateLUTs", true};
    static inline const Bool ZelmoLinkEnabled{"ZelmoLinkEnabled", true};
    static inline const Bool ActivateFinderRealTimeSync{"ActivateFinderRealTimeSync", true};
    static inline const Bool AutoConnectToRealTimeAfterSync{"AutoConnectToRealTimeAfterSync", true};
    static inline const Bool ActivateDuplicatesManagement{"ActivateDuplicatesManagement", true};
    static inline const Bool InstantDetectionEnabled{"InstantDetectionEnabled", true};
    static inline const Bool enableVideoProxyComputation{"enableVideoProxyComputation", true};
    static inline const Bool enablePreviewWindow{"enablePreviewWindow", true};
    static inline const Bool enableInfoWindow{"enableInfoWindow", true};
    static inline const Bool IsASanboxedVersion{"IsASanboxedVersion", false};
    static inline const Bool ShowDebugMenu{"ShowDebugMenu", true};
    static inline const Bool DebugAppleScript{"DebugAppleScript", false};
    // The first-start list also stores true for this key, for the other AI switches down to
    // AIDetectContent except AIComputeDefectDetection, and for ExtractTwoColorPalettes. Changing a
    // default here has no effect on a store where those values are already written.
    static inline const Bool AIComputeNima{"AIComputeNima", true};
    static inline const Bool AIComputeColorHarmony{"AIComputeColorHarmony", true};
    static inline const Bool AIComputeColorScores{"AIComputeColorScores", true};
    static inline const Bool AIComputeSaliency{"AIComputeSaliency", true};
    static inline const Bool AIComputeStyleDetection{"AIComputeStyleDetection", true};
    // True here, but registerFirstStartDefaults stores false if the key holds nothing. After that
    // call a reader gets false until another value is saved.
    static inline const Bool AIComputeDefectDetection{"AIComputeDefectDetection", true};
    static inline const Bool AIComputeFaceDetection{"AIComputeFaceDetection", true};
    static inline const Bool AIDetectContent{"AIDetectContent", true};
    static inline const Bool ExtractTwoColorPalettes{"ExtractTwoColorPalettes", true};
    static inline const Bool UseCustomAestheticScore{"UseCustomAestheticScore", false};
    static inline const Bool overrideComputeUnitsToBypassANE{"overrideComputeUnitsToBypassANE", false};
    static inline const Bool useEnglishTranslationInQuery{"useEnglishTranslationInQuery", true};
    static inline const Bool shouldActivateFaceRecognition{"shouldActivateFaceRecognition", true};
    static inline const Bool shouldActivateAutoFaceAnnotation{"shouldActivateAutoFaceAnnotation", true};
    static inline const Bool shouldActivateFacesVideo{"shouldActivateFacesVideo", false};
    static inline const Bool isFaceIndexationEnabled{"isFaceIndexationEnabled", true};
    // False here but stored as true at first start, as is UseAdvancedInstantsDetection below,
    // whose AdvancedInstantsDetectionSimilarityStragegy goes from 1 to 0 in the same call. Code
    // run on an empty store without that call sees the opposite settings.
    static inline const Bool UseMetadataInInstantsDetection{"UseMetadataInInstantsDetection", false};
    static inline const Bool UseAdvancedInstantsDetection{"UseAdvancedInstantsDetection", false};
    // Spellings such as this one, UseSytheticImagesForMissingAssets and hnswMAxEfSearch are part
    // of the saved names; altering a literal would cut it off from existing values.
    static inline const Bool KeepFVForFuturTraining{"KeepFVForFuturTraining", false};
    static inline const Bool ComputeShorterDescriptor{"ComputeShorterDescriptor", false};
    static inline const Bool ProcessInstantsInBatch{"ProcessInstantsInBatch", true};
    static inline const Bool SeparateInstantVersionsInSort{"SeparateInstantVersionsInSort", false};
    static inline const Bool ExcludeSmallImagesFromIngestion{"ExcludeSmallImagesFromIngestion", false};
    static inline const Bool SkipLargeOnThumbnailComputation{"SkipLargeOnThumbnailComputation", false};
    static inline const Bool UseHeicFormatForThumbnail{"UseHeicFormatForThumbnail", false};
    static inline const Bool StorePreviewForDxOPhotoLab{"StorePreviewForDxOPhotoLab", true};
    static inline const Bool StorePreviewForLuminar{"StorePreviewForLuminar", true};
    static inline const Bool StorePreviewForON1{"StorePreviewForON1", true};
    static inline const Bool StorePreviewForNitro{"StorePreviewForNitro", true};
    static inline const Bool CreateXMPSpecificVersion{"CreateXMPSpecificVersion", false};
    static inline const Bool UseSytheticImagesForMissingAssets{"UseSytheticImagesForMissingAssets", false};
    static inline const Bool PreventSystemSleepDuringIngestion{"PreventSystemSleepDuringIngestion", true};
    static inline const Bool ProcessPhotoStreams{"ProcessPhotoStreams", false};
    static inline const Bool CheckIncrementalSourceChangesWithAppleAPI{
        "CheckIncrementalSourceChangesWithAppleAPI", true};
    // The V2 belongs to the saved name, so a value stored under the same name without it is not
    // picked up.
    static inline const Bool CheckIncrementalSourceChangesV2{"CheckIncrementalSourceChangesV2", true};
    static inline const Bool CheckIncrementalSourceChangesAtLaunchV2{
        "CheckIncrementalSourceChangesAtLaunchV2", false};
    static inline const Bool StaleSideCarRefreshEnabled{"StaleSideCarRefreshEnabled", false};
    static inline const Bool MapUsesRealisticElevation{"MapUsesRealisticElevation", false};
    static inline const Bool UseLegacyPreferencesWindow{"UseLegacyPreferencesWindow", false};
    static inline const Bool MainWindowWasInFullScreen{"MainWindowWasInFullScreen", false};
    // Kept apart from the address itself: customServerLanIp can hold text while this is still
    // false, so code that saves one must also see to the other.
    static inline const Bool customServerLanIpIsCustom{"customServerLanIpIsCustom", false};
    // On an empty store the aesthetic and technical weights are 10 and 1. First start stores 1
    // here but writes nothing for NimaTechnicalWeightValue, so the pair becomes 1 and 1, a ratio
    // of 1 to 1 instead of 10 to 1.
    static inline const Int NimaAestheticWeightValue{"NimaAestheticWeightValue", 10};
    static inline const Int NimaTechnicalWeightValue{"NimaTechnicalWeightValue", 1};
    static inline const Int GlobalDefectWeightValue{"GlobalDefectWeightValue", 8};
    // Also stored as 1 at first start, which keeps it level with NimaAestheticWeightValue: 10 and
    // 10 on an empty store, 1 and 1 afterwards. GlobalDefectWeightValue is not in that list and
    // stays at 8.
    static inline const Int VisionAestheticWeightValue{"VisionAestheticWeightValue", 10};
    // The default lies outside the 2 to 16 range given in QuilloApp::Hardware, so it must be dealt
    // with before use as a count. Cast unchecked to an unsigned 64-bit type, -1 becomes
    // 18446744073709551615; the same goes for the other keys that default to -1.
    static inline const Int customConcurrentAISubtasks{"customConcurrentAISubtasks", -1};
    static inline const Int customConcurrentClipIndexation{"customConcurrentClipIndexation", -1};
    static inline const Int clipPredictorOptions{"clipPredictorOptions", -1};
    static inline const Int hnswMAxEfSearch{"hnswMAxEfSearch", 4096};
    static inline const Int rangeSearchMaxNeighborsCount{"rangeSearchMaxNeighborsCount", 100000};
    static inline const Int faissThreadCount{"faissThreadCount", 4};
    static inline const Int ClusteringMode{"ClusteringMode", 0};
    static inline const Int autoFaceNamingRadius{"autoFaceNamingRadius", 1};
    static inline const Int FacesNumberOfThreadForParallelDBSCAN{"FacesNumberOfThreadForParallelDBSCAN", 4};
    static inline const Int FacesNumberOfThreadForRunningFaissSearch{
        "FacesNumberOfThreadForRunningFaissSearch", 4};
    static inline const Int FacesNumberOfThreadForRunningFaissAdd{"FacesNumberOfThreadForRunningFaissAdd", 1};
    static inline const Int RepresentationCountToClusterFaces{"RepresentationCountToClusterFaces", -1};
    static inline const Int FacesNumNeighboorsToSearch{"FacesNumNeighboorsToSearch", 500};
    static inline const Int FacesNumNeighboorsToCluster{"FacesNumNeighboorsToCluster", 100};
    static inline const Int AdvancedInstantsDetectionSimilarityStragegy{
        "AdvancedInstantsDetectionSimilarityStragegy", 1};
    static inline const Int MetadataDetectionSimilarityStragegy{"MetadataDetectionSimilarityStragegy", 0};
    static inline const Int VariantSearchScope{"VariantSearchScope", 0};
    static inline const Int VariantSearchAccuracy{"VariantSearchAccuracy", 0};
    // Equal to QuilloApp::Aesthetics::minimumImageDimension, 256.0, but a separate value: changing
    // one does not move the other. The first-start list repeats this 256 as well.
    static inline const Int MinSizeForIngestedImages{"MinSizeForIngestedImages", 256};
    static inline const Int UneditedRawPreview{"UneditedRawPreview", 0};
    static inline const Int MaximumNumberOfUserGeneratedUpdatesInAppleChangeAPI{
        "MaximumNumberOfUserGeneratedUpdatesInAppleChangeAPI", 1000};
    static inline const Int DelayBetweenIncrementalChangesCheck{"DelayBetweenIncrementalChangesCheck", 30};
    static inline const Int DaysBetween2Backups{"DaysBetween2Backups", 15};
    static inline const Int CurrentPerformanceMode{"CurrentPerformanceMode", 2};
    // The same number as UIConstants::MapStyle::standard, the first enumerator. Saved numbers
    // outlive a build, so reordering an enumeration that is read from such a key changes what they
    // mean.
    static inline const Int MapStyle{"MapStyle", 0};
    static inline const Int KeywordCapitalizationStyle{"KeywordCapitalizationStyle", 0};
    static inline const Int OverallBestLevel{"OverallBestLevel", 2};
    // Ports are held as 64-bit integers, so a stored value can exceed 65535, the highest TCP port.
    // Check the range before narrowing to 16 bits, where 99999 would turn into 34463.
    static inline const Int defaultServerInternalPort{"defaultServerInternalPort", 34000};
    static inline const Int customServerInternalPort{"customServerInternalPort", 34000};
    static inline const Int customServerHttpPort{"customServerHttpPort", 34001};
    static inline const Int defaultGatewayExternalPort{"defaultGatewayExternalPort", 34000};
    static inline const Int customGatewayExternalPort{"customGatewayExternalPort", 34000};
    static inline const Double thresholdClipSearch{"thresholdClipSearch", 0.25};
    // Independent of QuilloApp::Thumbnails::cacheJPEGQuality, which is a compile-time 0.9 that no
    // saved setting can alter.
    static inline const Double ThumbnailCompressionQuality{"ThumbnailCompressionQuality", 0.7};
    static inline const Double PreviewCompressionQuality{"PreviewCompressionQuality", 0.5};
    static inline const Double SourceSyncRefreshInterval{"SourceSyncRefreshInterval", 900.0};
    static inline const String searchIndexType{"searchIndexType", "flat"};
    static inline const String QuilloLogLevel{"QuilloLogLevel", "default"};
    // The loopback address, which reaches the local machine alone; another device cannot connect
    // through it.
    static inline const String defaultServerLanIp{"defaultServerLanIp", "127.0.0.1"};
    // Opt keys take just a name. An empty store gives no value rather than an empty string, so the
    // reader decides what absence means.
    static inline const OptString defaultLanguageForSearch{"defaultLanguageForSearch"};
    static inline const OptString CustomPreviewPath{"CustomPreviewPath"};
    static inline const OptString CatalogVolumeLostName{"CatalogVolumeLostName"};
    static inline const OptString customServerLanIp{"customServerLanIp"};
    static inline const OptString customServerWanIp{"customServerWanIp"};
    // When absent, DataLocations uses a Quillo folder inside Pictures and creates it if needed.
    // When present, it must name an existing directory; otherwise quilloRootFolderURL throws
    // instead of falling back.
    static inline const OptURL QuilloRootFolder{"QuilloRootFolder"};
    static inline const OptURL LastCatalogFolder{"LastCatalogFolder"};
    static inline const OptDate NextBackupCheckDate{"NextBackupCheckDate"};
    static inline const OptDate LastBackupDate{"LastBackupDate"};
    static inline const DefaultsKey<std::vector<std::string>> LUTFolders{"LUTFolders", {}};
    // Sections are saved by number in this list and the four below, so renumbering them would make
    // lists already stored refer to different sections.
    static inline const DefaultsKey<std::vector<std::int64_t>> CollapsedInspectorExifSections{
        "CollapsedInspectorExifSections", {}};
    static inline const DefaultsKey<std::vector<std::int64_t>> CollapsedInspectorIptcSections{
        "CollapsedInspectorIptcSections", {}};
    static inline const DefaultsKey<std::vector<std::int64_t>> CollapsedInspectorGlobalSections{
        "CollapsedInspectorGlobalSections", {}};
    static inline const DefaultsKey<std::vector<std::int64_t>> CollapsedInspectorAISections{
        "CollapsedInspectorAISections", {}};
    static inline const DefaultsKey<std::vector<std::int64_t>> CollapsedInspectorEditSections{
        "CollapsedInspectorEditSections", {}};
    // JSONDataStorage takes the place of the storage the other keys use by default, so a change to
    // ServerAccessMode must keep values already saved in that form readable.
    static inline const DefaultsKey<ServerAccessMode, JSONDataStorage<ServerAccessMode>> serverAccessMode{
        "serverAccessMode", ServerAccessMode::Remote(RemoteSetupMode::Auto)};
    // Starts at Auto, the mode that is also wrapped in the default of serverAccessMode. The two
    // are saved under separate names, so storing an access mode does not update this one.
    static inline const DefaultsKey<RemoteSetupMode, JSONDataStorage<RemoteSetupMode>> lastRemoteSetupMode{
        "lastRemoteSetupMode", RemoteSetupMode::Auto};

    // True on arm64 machines, computed each time the key is built.
    static Bool enableVideoAudioTranscription();

    // Names of the per-instance configuration kept in the catalog database.
    static inline const std::string VideoProxyEnableGeneration = "VideoProxyEnableGeneration";
    // A plain string like its neighbours, not a DefaultsKey, so no type or default travels with
    // it; the code that reads the value must supply both.
    static inline const std::string VideoProxyVideoPreset = "VideoProxyVideoPreset";
    static inline const std::string VideoProxyAudioPreset = "VideoProxyAudioPreset";
    static inline const std::string VideoProxyLongDimension = "VideoProxyLongDimension";
    static inline const std::string VideoProxyStorageFolderUrl = "VideoProxyStorageFolderUrl";
};

// Writes the first-start values of the keys that hold nothing yet, in order;
// stored values are left alone.
void registerFirstStartDefaults(Platform::UserDefaults& defaults);

} // namespace Shared
