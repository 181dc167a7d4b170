/*
 * Supplies the settings of the collaboration server, persistence, source ingestion and search
 * engine modules. The constructors here resolve folders once through orNone and keep the results,
 * while the getters go to defaults_ or AppConfig at each call. save writes to the same store that
 * the server getters read, so a saved access mode or LAN address shows at the next call. Port
 * numbers are brought into range when they are read, not when they are saved.
 */
#include "Shared/Config/AppConfigs/ModuleConfigs.h"

#include <algorithm>

#include "Shared/Config/AppConfig.h"
#include "Shared/Config/AppConfigs/PathOrNone.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Localization/SharedStrings.h"
#include "Shared/Modules/SharedModule.h"

#ifndef QUILLO_REMOTE_SEARCH_DOMAIN
// A build can define this beforehand to change the domain. It must expand to a string, and without
// a scheme, because remoteSearchWebURL puts one in front.
#define QUILLO_REMOTE_SEARCH_DOMAIN "search.tavik.io"
#endif

namespace Shared {
namespace {
using K = InstancePrefKeys;
using ConfigDetail::orNone;
} // namespace

// Turns a stored number into a port, with 0 for zero and negative input. Values above the range
// stop at 65535: 8080 stays 8080 and 70000 becomes 65535, whereas the cast alone would wrap it to
// 4464. std::min needs its type spelled out because the literal is an int and stored is 64 bits
// wide.
std::uint16_t clampedPort(std::int64_t stored) {
    if (stored <= 0)
        return 0;
    return static_cast<std::uint16_t>(std::min<std::int64_t>(stored, 65535));
}

std::uint16_t CollaborationServerModuleAppConfig::defaultServerInternalPort() const {
    return clampedPort(K::defaultServerInternalPort.get(defaults_));
}
std::uint16_t CollaborationServerModuleAppConfig::defaultGatewayExternalPort() const {
    return clampedPort(K::defaultGatewayExternalPort.get(defaults_));
}
std::uint16_t CollaborationServerModuleAppConfig::customGatewayExternalPort() const {
    return clampedPort(K::customGatewayExternalPort.get(defaults_));
}
std::uint16_t CollaborationServerModuleAppConfig::customServerHttpPort() const {
    return clampedPort(K::customServerHttpPort.get(defaults_));
}

// The built-in domain is the default for the RemoteSearchWebDomain key. A beta build puts "beta."
// in front of whichever domain results, a stored one included, so the stored value should be a
// bare domain.
std::string CollaborationServerModuleAppConfig::remoteSearchWebURL() const {
    auto domain =
        DefaultsKey<std::string>{"RemoteSearchWebDomain", QUILLO_REMOTE_SEARCH_DOMAIN}.get(defaults_);
    // Starting with a std::string makes each + a string concatenation, and the parentheses are
    // needed because + binds tighter than ?:.
    return std::string("https://") + (SharedModule::ActiveCompilationConditions::isBeta ? "beta." : "") +
           domain;
}

// Does not fall back to defaultServerLanIp; the caller has to choose between the two.
std::optional<std::string> CollaborationServerModuleAppConfig::customServerLanIp() const {
    return K::customServerLanIp.get(defaults_);
}
bool CollaborationServerModuleAppConfig::customServerLanIpIsCustom() const {
    return K::customServerLanIpIsCustom.get(defaults_);
}
std::optional<std::string> CollaborationServerModuleAppConfig::customServerWanIp() const {
    return K::customServerWanIp.get(defaults_);
}
ServerAccessMode CollaborationServerModuleAppConfig::serverAccessMode() const {
    return K::serverAccessMode.get(defaults_);
}
std::string CollaborationServerModuleAppConfig::defaultServerLanIp() const {
    return K::defaultServerLanIp.get(defaults_);
}

// Writes the values as given, one key at a time. customServerWanIp and the default keys are not
// part of this and keep their values.
void CollaborationServerModuleAppConfig::save(const ServerSettingsRecord& s) {
    K::serverAccessMode.set(defaults_, s.accessMode);
    K::customGatewayExternalPort.set(defaults_, s.gatewayExternalPort);
    K::customServerInternalPort.set(defaults_, s.internalPort);
    K::customServerHttpPort.set(defaults_, s.httpPort);
    K::customServerLanIp.set(defaults_, s.lanIp);
    K::customServerLanIpIsCustom.set(defaults_, s.lanIpIsCustom);
}

// Both folders are looked up once, so an object created before the data root moves keeps the
// earlier paths. The suffix is stored as it comes, and an empty optional stays empty.
PersistenceModuleAppConfig::PersistenceModuleAppConfig(std::optional<std::string> suffix,
                                                       const DataLocations& locations)
    : rootURLForDataStorage(orNone([&] { return locations.quilloRootFolderURL(); })),
      integrityURLForDataStorage(orNone([&] { return locations.integrityFolderURL(); })),
      databaseFileNameSuffix(std::move(suffix)) {}

SourceIngestionModuleAppConfig::SourceIngestionModuleAppConfig(const DataLocations& locations,
                                                               Platform::UserDefaults d)
    : integrityFoldersUrl(orNone([&] { return locations.integrityFolderURL(); })),
      quilloRootUrl(orNone([&] { return locations.quilloRootFolderURL(); })), defaults_(std::move(d)) {}

// Asks AppConfig and not defaults_, so a store passed to the constructor has no influence on the
// thumbnail format, the sizes or the preview quality.
Core::ThumbnailFormat SourceIngestionModuleAppConfig::thumbnailFormat() const {
    return AppConfig::thumbnailFormat();
}
std::vector<Core::ThumbnailsSize> SourceIngestionModuleAppConfig::thumbnailSizesToCompute() const {
    return AppConfig::thumbnailSizesToCompute();
}
// Maps the switch to a number, 3 when on and 0 when off. ImageSimilarityModuleAppConfig reads the
// same key from AppConfig::defaults(), so the two agree only while both stores hold the same
// value.
int SourceIngestionModuleAppConfig::instantDetectionKind() const {
    return K::UseAdvancedInstantsDetection.get(defaults_) ? 3 : 0;
}
bool SourceIngestionModuleAppConfig::excludeSmallImagesFromIngestion() const {
    return K::ExcludeSmallImagesFromIngestion.get(defaults_);
}
// Returns the size even when excludeSmallImagesFromIngestion() is false, so callers must check
// that switch first.
double SourceIngestionModuleAppConfig::minSizeForIngestedImages() const {
    return static_cast<double>(K::MinSizeForIngestedImages.get(defaults_));
}
bool SourceIngestionModuleAppConfig::skipLargeOnThumbnailComputation() const {
    return K::SkipLargeOnThumbnailComputation.get(defaults_);
}
bool SourceIngestionModuleAppConfig::checkIncrementalSourceChangesWithAppleAPI() const {
    return K::CheckIncrementalSourceChangesWithAppleAPI.get(defaults_);
}
bool SourceIngestionModuleAppConfig::processPhotoStreams() const {
    return K::ProcessPhotoStreams.get(defaults_);
}
bool SourceIngestionModuleAppConfig::createXMPSpecificVersion() const {
    return K::CreateXMPSpecificVersion.get(defaults_);
}
double SourceIngestionModuleAppConfig::previewCompressionQuality() const {
    return AppConfig::previewCompressionQuality();
}
// Reads the same key that MediaIOModuleAppConfig uses to choose its preview folder, but at each
// call.
std::optional<std::string> SourceIngestionModuleAppConfig::customPreviewPath() const {
    return K::CustomPreviewPath.get(defaults_);
}
bool SourceIngestionModuleAppConfig::storePreviewForDxOPhotoLab() const {
    return K::StorePreviewForDxOPhotoLab.get(defaults_);
}
bool SourceIngestionModuleAppConfig::storePreviewForON1() const {
    return K::StorePreviewForON1.get(defaults_);
}
bool SourceIngestionModuleAppConfig::storePreviewForLuminar() const {
    return K::StorePreviewForLuminar.get(defaults_);
}
bool SourceIngestionModuleAppConfig::storePreviewForNitro() const {
    return K::StorePreviewForNitro.get(defaults_);
}
// Passes the stored number on without applying a lower or upper bound.
std::int64_t SourceIngestionModuleAppConfig::delayBetweenIncrementalChangesCheck() const {
    return K::DelayBetweenIncrementalChangesCheck.get(defaults_);
}
bool SourceIngestionModuleAppConfig::generateVideoWebAssets() const {
    return K::GenerateVideoWebAssets.get(defaults_);
}
bool SourceIngestionModuleAppConfig::shouldActivateFacesVideo() const {
    return K::shouldActivateFacesVideo.get(defaults_);
}

// The defaults are moved on into panorama, which reads the score type and weights from them. The
// label uses the same string key as AIModuleAppConfig::Faces, so change both together or untagged
// faces will carry two different names.
SearchEngineModuleAppConfig::SearchEngineModuleAppConfig(const DataLocations& locations, std::string bundle,
                                                         Platform::UserDefaults defaults)
    : thumbnailsFolderUrl(orNone([&] { return locations.thumbnailsFolderURL(); })),
      appBundleId(std::move(bundle)), panorama(std::move(defaults)),
      unknowFaceLabel(SharedStrings::localized("Faces.UntaggedLabel", "the label give to untagged faces")) {}

// Gives 7 for the custom score and 1 otherwise; no other value can come out.
int SearchPanoramaAppConfig::aestheticScoreType() const {
    return K::UseCustomAestheticScore.get(defaults_) ? 7 : 1;
}
// This weight and the two after it are independent settings returned as stored. Nothing here makes
// them add up to a fixed total.
std::int64_t SearchPanoramaAppConfig::nimaAestheticWeight() const {
    return K::NimaAestheticWeightValue.get(defaults_);
}
std::int64_t SearchPanoramaAppConfig::nimaTechnicalWeight() const {
    return K::NimaTechnicalWeightValue.get(defaults_);
}
std::int64_t SearchPanoramaAppConfig::visionAestheticWeight() const {
    return K::VisionAestheticWeightValue.get(defaults_);
}

} // namespace Shared
