#pragma once

// The settings of the ingestion module. SourceIngestionAppConfig answers for
// the whole application from the user defaults and the catalog database's
// instance settings, read at each call so a change shows at the next read;
// SourceIngestionConfig answers for one source, letting its configuration
// override web assets, face detection in videos and the proxy size. Both
// are safe to read from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"

namespace SourceIngestion {

class SourceIngestionModuleConfig {
public:
    virtual ~SourceIngestionModuleConfig() = default;
    virtual std::optional<std::filesystem::path> integrityFoldersUrl() const = 0;
    virtual void setIntegrityFoldersUrl(std::optional<std::filesystem::path> url) = 0;
    virtual Core::ThumbnailFormat thumbnailFormat() const = 0;
    virtual std::vector<Core::ThumbnailsSize> thumbnailSizes() const = 0;
    virtual Core::ThumbnailsSize thumbnailTargetSize() const = 0;
    virtual bool excludeSmallImagesFromIngestion() const = 0;
    virtual double minSizeForIngestedImages() const = 0;
    virtual Core::CGImage::ResizeMethod thumbnailResizeMethod() const = 0;
    virtual bool skipLargeOnThumbnailComputation() const = 0;
    virtual bool checkIncrementalSourceChangesWithAppleAPI() const = 0;
    virtual bool processPhotoStreams() const = 0;
    virtual bool createXMPSpecificVersion() const = 0;
    virtual std::optional<std::filesystem::path> quilloRootUrl() const = 0;
    virtual double previewCompressionQuality() const = 0;
    virtual std::optional<std::string> customPreviewPath() const = 0;
    virtual bool storePreviewForDxOPhotoLab() const = 0;
    virtual bool storePreviewForON1() const = 0;
    virtual bool storePreviewForLuminar() const = 0;
    virtual bool storePreviewForNitro() const = 0;
    virtual std::int64_t delayBetweenIncrementalChangesCheck() const = 0;
    virtual double connectionCheckInterval() const = 0;
    virtual bool generateVideoWebAssets() const = 0;
    virtual bool detectFacesInVideos() const = 0;
    virtual CoreMediaIO::ProxySettings proxySettings() const = 0;
    virtual std::optional<std::string> proxyEncoderName() const = 0;
    virtual std::optional<std::string> proxyDecoderName() const = 0;
    virtual std::optional<std::int64_t> proxyBitRate() const = 0;
};

class SourceIngestionAppConfig final : public SourceIngestionModuleConfig {
public:
    // The instance settings come from the catalog database's pool of
    // Shared::InstanceConfigDatabase; the root folder from the defaults.
    explicit SourceIngestionAppConfig(Platform::UserDefaults defaults = Platform::UserDefaults::standard(),
                                      std::optional<std::filesystem::path> quilloRootUrl = defaultRootUrl());
    // The data root folder the defaults name, else the default location; none when neither can be had.
    static std::optional<std::filesystem::path> defaultRootUrl();

    std::optional<std::filesystem::path> integrityFoldersUrl() const override;
    void setIntegrityFoldersUrl(std::optional<std::filesystem::path> url) override;
    Core::ThumbnailFormat thumbnailFormat() const override;
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override;
    Core::ThumbnailsSize thumbnailTargetSize() const override;
    bool excludeSmallImagesFromIngestion() const override;
    double minSizeForIngestedImages() const override;
    Core::CGImage::ResizeMethod thumbnailResizeMethod() const override { return Core::CGImage::ResizeMethod::fastest; }
    bool skipLargeOnThumbnailComputation() const override;
    bool checkIncrementalSourceChangesWithAppleAPI() const override;
    bool processPhotoStreams() const override;
    bool createXMPSpecificVersion() const override;
    std::optional<std::filesystem::path> quilloRootUrl() const override { return quilloRootUrl_; }
    double previewCompressionQuality() const override;
    std::optional<std::string> customPreviewPath() const override;
    bool storePreviewForDxOPhotoLab() const override;
    bool storePreviewForON1() const override;
    bool storePreviewForLuminar() const override;
    bool storePreviewForNitro() const override;
    std::int64_t delayBetweenIncrementalChangesCheck() const override;
    double connectionCheckInterval() const override { return 2.0; }
    bool generateVideoWebAssets() const override;
    bool detectFacesInVideos() const override;
    CoreMediaIO::ProxySettings proxySettings() const override;
    std::optional<std::string> proxyEncoderName() const override { return std::nullopt; }
    std::optional<std::string> proxyDecoderName() const override { return std::nullopt; }
    std::optional<std::int64_t> proxyBitRate() const override { return std::nullopt; }

private:
    bool flag(const char* key, bool defaultValue) const;

    Platform::UserDefaults defaults_;
    const std::optional<std::filesystem::path> quilloRootUrl_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> integrityFoldersUrl_;
};

class SourceIngestionConfig final : public SourceIngestionModuleConfig {
public:
    SourceIngestionConfig(std::shared_ptr<const SourceIngestionModuleConfig> base, Shared::SourceConfigPayload payload)
        : base_(std::move(base)), payload_(std::move(payload)) {}

    std::optional<std::filesystem::path> integrityFoldersUrl() const override { return base_->integrityFoldersUrl(); }
    // A per-source value never changes the module's.
    void setIntegrityFoldersUrl(std::optional<std::filesystem::path>) override {}
    Core::ThumbnailFormat thumbnailFormat() const override { return base_->thumbnailFormat(); }
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override { return base_->thumbnailSizes(); }
    Core::ThumbnailsSize thumbnailTargetSize() const override { return base_->thumbnailTargetSize(); }
    bool excludeSmallImagesFromIngestion() const override { return base_->excludeSmallImagesFromIngestion(); }
    double minSizeForIngestedImages() const override { return base_->minSizeForIngestedImages(); }
    Core::CGImage::ResizeMethod thumbnailResizeMethod() const override { return base_->thumbnailResizeMethod(); }
    bool skipLargeOnThumbnailComputation() const override { return base_->skipLargeOnThumbnailComputation(); }
    bool checkIncrementalSourceChangesWithAppleAPI() const override {
        return base_->checkIncrementalSourceChangesWithAppleAPI();
    }
    bool processPhotoStreams() const override { return base_->processPhotoStreams(); }
    bool createXMPSpecificVersion() const override { return base_->createXMPSpecificVersion(); }
    std::optional<std::filesystem::path> quilloRootUrl() const override { return base_->quilloRootUrl(); }
    double previewCompressionQuality() const override { return base_->previewCompressionQuality(); }
    std::optional<std::string> customPreviewPath() const override { return base_->customPreviewPath(); }
    bool storePreviewForDxOPhotoLab() const override { return base_->storePreviewForDxOPhotoLab(); }
    bool storePreviewForON1() const override { return base_->storePreviewForON1(); }
    bool storePreviewForLuminar() const override { return base_->storePreviewForLuminar(); }
    bool storePreviewForNitro() const override { return base_->storePreviewForNitro(); }
    std::int64_t delayBetweenIncrementalChangesCheck() const override {
        return base_->delayBetweenIncrementalChangesCheck();
    }
    double connectionCheckInterval() const override { return base_->connectionCheckInterval(); }
    bool generateVideoWebAssets() const override;
    bool detectFacesInVideos() const override;
    CoreMediaIO::ProxySettings proxySettings() const override;
    std::optional<std::string> proxyEncoderName() const override { return base_->proxyEncoderName(); }
    std::optional<std::string> proxyDecoderName() const override { return base_->proxyDecoderName(); }
    std::optional<std::int64_t> proxyBitRate() const override { return base_->proxyBitRate(); }

private:
    std::shared_ptr<const SourceIngestionModuleConfig> base_;
    Shared::SourceConfigPayload payload_;
};

} // namespace SourceIngestion
