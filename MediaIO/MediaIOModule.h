#pragma once

#include <memory>
#include <vector>

#include "MediaIO/MediaIOModuleConfig.h"
#include "Shared/Config/AppConfigs/MediaConfigs.h"
#include "Shared/Modules/Module.h"

namespace MediaIO {

// The module object: registers the configuration and the module's services
// in its shared scope, each built on its first resolution from the `config`
// of that moment. The module must outlive its container's use of them.
class MediaIOModule : public Shared::Module {
public:
    class AppConfig;

    MediaIOModule(std::shared_ptr<Platform::Container> container, Platform::ObjectScopePtr sharedScope,
                  std::vector<std::shared_ptr<Shared::Module>> dependencies,
                  std::shared_ptr<MediaIOModuleConfig> config);

    // Dependencies first; a failure there registers nothing of this module.
    void registerDependencies() override;

    std::shared_ptr<MediaIOModuleConfig> config;
};

// The application's block: folders of the data root (or the user's own
// preview folder), the thumbnail settings, the summary defaults and the proxy
// shape kept in the catalog's instance settings.
class MediaIOModule::AppConfig final : public MediaIOModuleConfig {
public:
    explicit AppConfig(Shared::DataLocations locations = Shared::DataLocations(),
                       Platform::UserDefaults defaults = Platform::UserDefaults::standard());

    std::optional<std::filesystem::path> thumbnailFolderUrl() const override { return block_.thumbnailFolderUrl; }
    void setThumbnailFolderUrl(std::optional<std::filesystem::path> url) override {
        block_.thumbnailFolderUrl = std::move(url);
    }
    std::optional<std::filesystem::path> cloudsFolderUrl() const override { return block_.cloudsFolderUrl(); }
    std::optional<std::filesystem::path> previewFolderUrl() const override { return block_.previewFolderUrl; }
    void setPreviewFolderUrl(std::optional<std::filesystem::path> url) override {
        block_.previewFolderUrl = std::move(url);
    }
    std::optional<std::filesystem::path> videoProxyStorageFolderUrl() const override;
    bool useSyntheticImagesForMissingAssets() const override;
    double thumbnailCompressionQuality() const override;
    Core::ThumbnailFormat thumbnailFormat() const override;
    Core::ThumbnailFormat faceThumbnailFormat() const override { return Core::ThumbnailFormat::JPEG; }
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override { return block_.thumbnailSizes(); }
    Core::CGImage::ResizeMethod videoThumbnailResizeMethod() const override {
        return Core::CGImage::ResizeMethod::fastest;
    }
    std::string summaryFormat() const override;
    std::string summaryPreset() const override;
    double summaryCaptureInterval() const override { return 0.5; }
    std::vector<CoreMediaIO::VideoSnapshotPolicy> videoSnapshotPolicies() const override;
    std::optional<std::string> customPreviewPath() const override { return block_.customPreviewPath(); }
    CoreMediaIO::ProxySettings proxySettings() const override;

private:
    Shared::MediaIOModuleAppConfig block_;
};

} // namespace MediaIO
