#include "SourceIngestion/SourceIngestionModuleConfig.h"

#include <algorithm>
#include <charconv>

#include "Shared/Config/InstanceConfig.h"
#include "Shared/Config/RootFolder.h"

namespace SourceIngestion {

namespace {

CoreMediaIO::ProxyVideoPreset videoPreset(Shared::ProxyVideoPreset p) {
    switch (p) {
    case Shared::ProxyVideoPreset::h264:
        return CoreMediaIO::ProxyVideoPreset::h264;
    case Shared::ProxyVideoPreset::hevc:
        return CoreMediaIO::ProxyVideoPreset::hevc;
    case Shared::ProxyVideoPreset::proRes422Proxy:
        return CoreMediaIO::ProxyVideoPreset::proRes422Proxy;
    }
    return CoreMediaIO::ProxyVideoPreset::h264;
}

std::optional<CoreMediaIO::ProxyLongDimension> longDimension(std::int64_t value) {
    switch (value) {
    case 320:
    case 640:
    case 1280:
    case 1920:
    case 3840:
        return static_cast<CoreMediaIO::ProxyLongDimension>(value);
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::filesystem::path> SourceIngestionAppConfig::defaultRootUrl() {
    try {
        return Shared::DataLocations().quilloRootFolderURL();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SourceIngestionAppConfig::SourceIngestionAppConfig(Platform::UserDefaults defaults,
                                                   std::optional<std::filesystem::path> quilloRootUrl)
    : defaults_(std::move(defaults)), quilloRootUrl_(std::move(quilloRootUrl)) {
    if (quilloRootUrl_)
        integrityFoldersUrl_ = *quilloRootUrl_ / "Integrity";
}

bool SourceIngestionAppConfig::flag(const char* key, bool defaultValue) const {
    return defaults_.booleanIfPresent(key).value_or(defaultValue);
}

std::optional<std::filesystem::path> SourceIngestionAppConfig::integrityFoldersUrl() const {
    std::lock_guard lock(mutex_);
    return integrityFoldersUrl_;
}
void SourceIngestionAppConfig::setIntegrityFoldersUrl(std::optional<std::filesystem::path> url) {
    std::lock_guard lock(mutex_);
    integrityFoldersUrl_ = std::move(url);
}
Core::ThumbnailFormat SourceIngestionAppConfig::thumbnailFormat() const {
    return flag("UseHeicFormatForThumbnail", false) ? Core::ThumbnailFormat::HEIC : Core::ThumbnailFormat::JPEG;
}
std::vector<Core::ThumbnailsSize> SourceIngestionAppConfig::thumbnailSizes() const {
    using S = Core::ThumbnailsSize;
    if (skipLargeOnThumbnailComputation())
        return {S::mini, S::medium};
    return {S::mini, S::medium, S::large};
}
Core::ThumbnailsSize SourceIngestionAppConfig::thumbnailTargetSize() const {
    return flag("UseAdvancedInstantsDetection", false) ? Core::ThumbnailsSize::medium : Core::ThumbnailsSize::tiny;
}
bool SourceIngestionAppConfig::excludeSmallImagesFromIngestion() const {
    return flag("ExcludeSmallImagesFromIngestion", false);
}
double SourceIngestionAppConfig::minSizeForIngestedImages() const {
    return static_cast<double>(defaults_.integerIfPresent("MinSizeForIngestedImages").value_or(256));
}
bool SourceIngestionAppConfig::skipLargeOnThumbnailComputation() const {
    return flag("SkipLargeOnThumbnailComputation", false);
}
bool SourceIngestionAppConfig::checkIncrementalSourceChangesWithAppleAPI() const {
    return flag("CheckIncrementalSourceChangesWithAppleAPI", true);
}
bool SourceIngestionAppConfig::processPhotoStreams() const { return flag("ProcessPhotoStreams", false); }
bool SourceIngestionAppConfig::createXMPSpecificVersion() const { return flag("CreateXMPSpecificVersion", false); }
double SourceIngestionAppConfig::previewCompressionQuality() const {
    return std::clamp(defaults_.doubleIfPresent("PreviewCompressionQuality").value_or(0.5), 0.0, 1.0);
}
std::optional<std::string> SourceIngestionAppConfig::customPreviewPath() const {
    return defaults_.string("CustomPreviewPath");
}
bool SourceIngestionAppConfig::storePreviewForDxOPhotoLab() const { return flag("StorePreviewForDxOPhotoLab", true); }
bool SourceIngestionAppConfig::storePreviewForON1() const { return flag("StorePreviewForON1", true); }
bool SourceIngestionAppConfig::storePreviewForLuminar() const { return flag("StorePreviewForLuminar", true); }
bool SourceIngestionAppConfig::storePreviewForNitro() const { return flag("StorePreviewForNitro", true); }
std::int64_t SourceIngestionAppConfig::delayBetweenIncrementalChangesCheck() const {
    return defaults_.integerIfPresent("DelayBetweenIncrementalChangesCheck").value_or(30);
}
bool SourceIngestionAppConfig::generateVideoWebAssets() const { return flag("GenerateVideoWebAssets", true); }
bool SourceIngestionAppConfig::detectFacesInVideos() const { return flag("shouldActivateFacesVideo", false); }

CoreMediaIO::ProxySettings SourceIngestionAppConfig::proxySettings() const {
    CoreMediaIO::ProxySettings settings;
    settings.format = "public.mpeg-4";
    settings.orientation = 1;
    settings.audioPreset = CoreMediaIO::ProxyAudioPreset::aac;
    settings.bitratePolicy = CoreMediaIO::ProxyBitratePolicy::proxy;
    settings.videoPreset = CoreMediaIO::ProxyVideoPreset::h264;
    settings.longDimension = CoreMediaIO::ProxyLongDimension::w320;
    if (Shared::InstanceConfigDatabase::instanceAppDbPool()) {
        settings.videoPreset =
            videoPreset(Shared::InstanceConfig<Shared::ProxyVideoPreset>("VideoProxyVideoPreset",
                                                                         Shared::ProxyVideoPreset::h264)
                            .value());
        auto stored = Shared::InstanceConfig<Shared::ProxyLongDimension>("VideoProxyLongDimension",
                                                                        Shared::ProxyLongDimension::w320)
                          .value();
        settings.longDimension =
            longDimension(static_cast<std::int64_t>(stored)).value_or(CoreMediaIO::ProxyLongDimension::w320);
    }
    return settings;
}

bool SourceIngestionConfig::generateVideoWebAssets() const {
    return payload_.boolForKey("video.shouldGenerateWebAssets", base_->generateVideoWebAssets());
}

bool SourceIngestionConfig::detectFacesInVideos() const {
    return base_->detectFacesInVideos() && payload_.boolForKey("photo.detectFaces", true) &&
           payload_.boolForKey("video.detectFaces", true);
}

CoreMediaIO::ProxySettings SourceIngestionConfig::proxySettings() const {
    auto settings = base_->proxySettings();
    const auto text = payload_.stringForKey("video.proxyResolution", "");
    if (text.size() < 2 || text.front() != 'w')
        return settings;
    const char* begin = text.data() + 1;
    const char* end = text.data() + text.size();
    if (*begin == '+')
        ++begin;
    std::int64_t value = 0;
    auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end)
        return settings;
    auto dimension = longDimension(value);
    if (!dimension)
        return settings;
    settings.longDimension = *dimension;
    settings.bitratePolicy = CoreMediaIO::ProxyBitratePolicy::proxy;
    return settings;
}

} // namespace SourceIngestion
