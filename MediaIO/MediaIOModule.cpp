/*
 * Registers the module's configuration, URL managers and two services as factories in one shared
 * scope, and adapts the application's settings block to the configuration interface those services
 * read. Registration builds nothing: a first resolve runs a factory, which resolves what it needs
 * in turn, so asking for the thumbnail service also brings up the high-res service and the image
 * and video URL managers. The configuration adapter mostly forwards, but it also limits, converts
 * or fixes some values on the way.
 */
#include "MediaIO/MediaIOModule.h"

#include <algorithm>

#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaIOLogger.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"

namespace MediaIO {

MediaIOModule::MediaIOModule(std::shared_ptr<Platform::Container> container, Platform::ObjectScopePtr sharedScope,
                             std::vector<std::shared_ptr<Shared::Module>> dependencies,
                             std::shared_ptr<MediaIOModuleConfig> config)
    : Module(std::move(container), std::move(sharedScope), std::move(dependencies)), config(std::move(config)) {}

void MediaIOModule::registerDependencies() {
    // The base class goes first because the factories below resolve through the same container.
    Module::registerDependencies();
    // Each factory reads `config` when it runs, so a block replaced before a
    // service's first resolution is the one that service keeps.
    container->registerFactory<MediaIOModuleConfig>([this] { return config; }, sharedScope);
    container->registerFactory<ImageThumbnailUrlManager>(
        [this] { return std::make_shared<DefaultImageThumbnailUrlManager>(config); }, sharedScope);
    container->registerFactory<VideoThumbnailUrlManager>(
        [this] { return std::make_shared<DefaultVideoThumbnailUrlManager>(config); }, sharedScope);
    container->registerFactory<FaceThumbnailUrlManager>(
        [this] { return std::make_shared<DefaultFaceThumbnailUrlManager>(config); }, sharedScope);
    container->registerFactory<VideoSequenceThumbnailUrlManager>(
        [this] { return std::make_shared<DefaultVideoSequenceThumbnailUrlManager>(config); }, sharedScope);
    container->registerFactory<ThumbnailService>(
        [this](Platform::Resolver& r) {
            // Both services ask the resolver for the image URL manager, so the shared scope
            // decides which instance they get, not this factory.
            auto service = std::make_shared<ThumbnailService>(config, r.resolve<HighResService>(),
                                                              r.resolve<ImageThumbnailUrlManager>(),
                                                              r.resolve<VideoThumbnailUrlManager>());
            // The logger is the one installed at this moment; a later setMediaIOLogger does not
            // come back through this factory for a service already built.
            service->setLogger(mediaIOLogger());
            return service;
        },
        sharedScope);
    container->registerFactory<HighResService>(
        [](Platform::Resolver& r) {
            // Fetched once, so the service and its rotation helper rule get the same logger even
            // if another one is installed meanwhile.
            auto logger = mediaIOLogger();
            return std::make_shared<HighResService>(logger, r.resolve<ImageThumbnailUrlManager>(),
                                                    HighResService::rotationHelperRule(logger));
        },
        sharedScope);
}

MediaIOModule::AppConfig::AppConfig(Shared::DataLocations locations, Platform::UserDefaults defaults)
    : block_(std::move(locations), std::move(defaults)) {}

std::optional<std::filesystem::path> MediaIOModule::AppConfig::videoProxyStorageFolderUrl() const {
    return block_.videoProxyStorageFolderUrl();
}
bool MediaIOModule::AppConfig::useSyntheticImagesForMissingAssets() const {
    return block_.useSyntheticImagesForMissingAssets();
}
double MediaIOModule::AppConfig::thumbnailCompressionQuality() const {
    // A stored quality outside the range is pulled to the nearest end: 1.4 gives 1.0 and -0.2
    // gives 0.0.
    return std::clamp(block_.thumbnailCompressionQuality(), 0.0, 1.0);
}
Core::ThumbnailFormat MediaIOModule::AppConfig::thumbnailFormat() const { return block_.thumbnailFormat(); }
std::string MediaIOModule::AppConfig::summaryFormat() const { return "com.apple.quicktime-movie"; }
std::string MediaIOModule::AppConfig::summaryPreset() const { return "AVAssetExportPreset640x480"; }

std::vector<CoreMediaIO::VideoSnapshotPolicy> MediaIOModule::AppConfig::videoSnapshotPolicies() const {
    std::vector<CoreMediaIO::VideoSnapshotPolicy> policies;
    // One policy per stored rule, in the stored order; no rules give an empty list.
    for (const auto& rule : block_.videoSnapshotPolicies)
        policies.push_back(CoreMediaIO::VideoSnapshotPolicy::by(rule.durationAbove, rule.snapshotInterval));
    return policies;
}

CoreMediaIO::ProxySettings MediaIOModule::AppConfig::proxySettings() const {
    // The settings are read once, so the preset and the long dimension below come from the same
    // stored value.
    auto stored = block_.proxySettings();
    CoreMediaIO::ProxySettings settings;
    settings.format = "public.mpeg-4";
    // Presets are matched by name, so the two enums may number them differently. A preset added to
    // the shared enum needs its own case here.
    switch (stored.videoPreset) {
    case Shared::ProxyVideoPreset::h264: settings.videoPreset = CoreMediaIO::ProxyVideoPreset::h264; break;
    case Shared::ProxyVideoPreset::hevc: settings.videoPreset = CoreMediaIO::ProxyVideoPreset::hevc; break;
    case Shared::ProxyVideoPreset::proRes422Proxy:
        settings.videoPreset = CoreMediaIO::ProxyVideoPreset::proRes422Proxy;
        break;
    }
    settings.orientation = 1;
    // Unlike the preset, the dimension is carried over by its number, so both enums must give the
    // same number to the same dimension.
    settings.longDimension = static_cast<CoreMediaIO::ProxyLongDimension>(static_cast<int>(stored.longDimension));
    settings.audioPreset = CoreMediaIO::ProxyAudioPreset::aac;
    settings.bitratePolicy = CoreMediaIO::ProxyBitratePolicy::proxy;
    return settings;
}

} // namespace MediaIO
