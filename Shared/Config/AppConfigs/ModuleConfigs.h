/*
 * Gathers the settings of the feature modules into small blocks that a caller builds and passes
 * on. Blocks that depend on user preferences keep their own defaults handle, the standard one
 * unless the caller supplies another, and answer through const getters; other values are plain
 * fields or constants. Blocks that need folders take a DataLocations in their constructor. The
 * search block contains the panorama block, and the server block also takes changes back, as one
 * whole settings record.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Config/RootFolder.h"
#include "Shared/Config/ServerAccessMode.h"

namespace Shared {

// The configuration blocks the module bootstrap hands to each feature
// module. Key-backed values read the user defaults at every access; folders
// are fixed when the block is created.

// A stored port as the server uses it: 0 (or less) stays 0, "unset", so the
// server chooses; above 65535 becomes 65535.
std::uint16_t clampedPort(std::int64_t stored);

struct CloudModuleAppConfig {
    std::string appBundleId = "io.tavik.Quillo";
};

// The server settings record the server saves.
struct ServerSettingsRecord {
    ServerAccessMode accessMode = ServerAccessMode::Remote(RemoteSetupMode::Auto);
    // Ports are 16 bits wide, so a 64-bit stored number has to be brought into 0 to 65535 before
    // it is assigned here. A plain conversion would wrap, and 65536 would turn into 0, which means
    // "unset".
    std::uint16_t gatewayExternalPort = 34000;
    std::uint16_t internalPort = 34000;
    std::uint16_t httpPort = 34001;
    std::optional<std::string> lanIp;
    bool lanIpIsCustom = false;
};

class CollaborationServerModuleAppConfig {
public:
    explicit CollaborationServerModuleAppConfig(
        std::string appBundleId, Platform::UserDefaults defaults = Platform::UserDefaults::standard())
        : appBundleId_(std::move(appBundleId)), defaults_(std::move(defaults)) {}

    const std::string& appBundleId() const { return appBundleId_; }
    std::string serverName() const { return "Default"; }
    std::uint16_t defaultServerInternalPort() const;
    std::uint16_t defaultGatewayExternalPort() const;
    std::uint16_t customGatewayExternalPort() const;
    std::uint16_t customServerHttpPort() const;
    // "https://" + the remote-search domain ("beta." first in beta builds).
    std::string remoteSearchWebURL() const;
    std::optional<std::string> customServerLanIp() const;
    bool customServerLanIpIsCustom() const;
    std::optional<std::string> customServerWanIp() const;
    ServerAccessMode serverAccessMode() const;
    int configurationVersion() const { return 1; }
    // The record can't mark a port as untouched: a caller that only wants to change lanIp must
    // first fill in the current ports, or it passes 34000, 34000 and 34001 along with it.
    void save(const ServerSettingsRecord& settings);
    std::string defaultServerLanIp() const;

private:
    std::string appBundleId_;
    // Mutable so that the const getters can also use operations of the handle that are not const.
    mutable Platform::UserDefaults defaults_;
};

class PersistenceModuleAppConfig {
public:
    PersistenceModuleAppConfig(std::optional<std::string> databaseFileNameSuffix,
                               const DataLocations& locations);
    // Either folder may be none, and dereferencing an empty optional is undefined, so test before
    // use.
    std::optional<std::filesystem::path> rootURLForDataStorage;
    std::optional<std::filesystem::path> integrityURLForDataStorage;
    std::optional<std::string> databaseFileNameSuffix;
};

class SourceIngestionModuleAppConfig {
public:
    SourceIngestionModuleAppConfig(const DataLocations& locations,
                                   Platform::UserDefaults defaults = Platform::UserDefaults::standard());
    std::optional<std::filesystem::path> integrityFoldersUrl;
    std::optional<std::filesystem::path> quilloRootUrl;

    Core::ThumbnailFormat thumbnailFormat() const;
    std::vector<Core::ThumbnailsSize> thumbnailSizesToCompute() const;
    int instantDetectionKind() const; // 3 with advanced detection, else 0
    bool excludeSmallImagesFromIngestion() const;
    double minSizeForIngestedImages() const;
    bool skipLargeOnThumbnailComputation() const;
    bool checkIncrementalSourceChangesWithAppleAPI() const;
    bool processPhotoStreams() const;
    bool createXMPSpecificVersion() const;
    double previewCompressionQuality() const;
    std::optional<std::string> customPreviewPath() const;
    bool storePreviewForDxOPhotoLab() const;
    bool storePreviewForON1() const;
    bool storePreviewForLuminar() const;
    bool storePreviewForNitro() const;
    std::int64_t delayBetweenIncrementalChangesCheck() const;
    double minimumDuration() const { return 2.0; }
    bool generateVideoWebAssets() const;
    bool shouldActivateFacesVideo() const;

private:
    mutable Platform::UserDefaults defaults_;
};

// The search module's panorama weights and thresholds.
class SearchPanoramaAppConfig {
public:
    explicit SearchPanoramaAppConfig(Platform::UserDefaults defaults = Platform::UserDefaults::standard())
        : defaults_(std::move(defaults)) {}
    int aestheticScoreType() const; // 7 with the custom weighted score, else 1
    // A plain field that starts at 0, unlike the weights below, which are getters over the
    // defaults.
    std::int64_t globalDefectWeightForAestheticScore = 0;
    std::int64_t nimaAestheticWeight() const;
    std::int64_t nimaTechnicalWeight() const;
    std::int64_t visionAestheticWeight() const;
    // The eight values are told apart by position alone, from thresholds[0] = 48.5 to
    // thresholds[7] = 25.0, so reordering them changes what each reader gets.
    static constexpr double thresholds[8] = {48.5, 21.5, 200.0, 55.0, 200.0, 55.0, 85.0, 25.0};

private:
    mutable Platform::UserDefaults defaults_;
};

// The search module's block: its limits, thumbnails folder, panorama and faces label.
class SearchEngineModuleAppConfig {
public:
    SearchEngineModuleAppConfig(const DataLocations& locations, std::string appBundleId,
                                Platform::UserDefaults defaults = Platform::UserDefaults::standard());
    std::int64_t maxResultPerCategory = 10;
    std::int64_t criteriaPerSuggestionBatch = 10;
    std::int64_t maxConcurrentSuggestionBatches = 3;
    std::optional<std::filesystem::path> thumbnailsFolderUrl;
    std::string appBundleId;
    // Holds its own defaults handle. It can be built without arguments, so a constructor that left
    // it out of the initializer list would compile and quietly read the standard defaults instead
    // of the ones passed in.
    SearchPanoramaAppConfig panorama;
    std::string unknowFaceLabel;
};

} // namespace Shared
