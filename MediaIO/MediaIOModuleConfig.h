#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "CoreMediaIO/Video/Summary/VideoSnapshotPolicy.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"

namespace MediaIO {

// What every media service reads: where thumbnails, previews and proxies
// live, how thumbnails are encoded, which sizes are computed, how summaries
// are written and how proxies are shaped. Only the two folder members can be
// assigned; on a shared block an assignment is seen by every holder, without
// a lock (the application assigns them while it sets up, before the services run).
class MediaIOModuleConfig {
public:
    virtual ~MediaIOModuleConfig() = default;

    virtual std::optional<std::filesystem::path> thumbnailFolderUrl() const = 0;
    virtual void setThumbnailFolderUrl(std::optional<std::filesystem::path> url) = 0;
    virtual std::optional<std::filesystem::path> cloudsFolderUrl() const = 0;
    virtual std::optional<std::filesystem::path> previewFolderUrl() const = 0;
    virtual void setPreviewFolderUrl(std::optional<std::filesystem::path> url) = 0;
    virtual std::optional<std::filesystem::path> videoProxyStorageFolderUrl() const = 0;
    virtual bool useSyntheticImagesForMissingAssets() const = 0;
    virtual double thumbnailCompressionQuality() const = 0;
    virtual Core::ThumbnailFormat thumbnailFormat() const = 0;
    virtual Core::ThumbnailFormat faceThumbnailFormat() const = 0;
    virtual std::vector<Core::ThumbnailsSize> thumbnailSizes() const = 0;
    virtual Core::CGImage::ResizeMethod videoThumbnailResizeMethod() const = 0;
    // A file type identifier, e.g. "com.apple.quicktime-movie".
    virtual std::string summaryFormat() const = 0;
    // An output-settings preset name, e.g. "AVAssetExportPreset640x480".
    virtual std::string summaryPreset() const = 0;
    virtual double summaryCaptureInterval() const = 0;
    virtual std::vector<CoreMediaIO::VideoSnapshotPolicy> videoSnapshotPolicies() const = 0;
    virtual std::optional<std::string> customPreviewPath() const = 0;
    virtual CoreMediaIO::ProxySettings proxySettings() const = 0;

    // The largest of thumbnailSizes(); large when there is none.
    Core::ThumbnailsSize largestThumbnailSize() const;
};

Core::ThumbnailsSize largestThumbnailSize(const std::vector<Core::ThumbnailsSize>& sizes);

// One source's view of a configuration: its payload's "video.frameSampling"
// decides the summaries' capture interval and snapshot policies, everything
// else is the base's. Folder assignments through it are ignored, so work on
// one source can never move the application's folders.
class SourceMediaIOConfig final : public MediaIOModuleConfig {
public:
    static constexpr const char* frameSamplingKey = "video.frameSampling";

    SourceMediaIOConfig(std::shared_ptr<const MediaIOModuleConfig> base, Shared::SourceConfigPayload payload);

    const std::shared_ptr<const MediaIOModuleConfig>& base() const { return base_; }
    const Shared::SourceConfigPayload& payload() const { return payload_; }

    std::optional<std::filesystem::path> thumbnailFolderUrl() const override { return base_->thumbnailFolderUrl(); }
    void setThumbnailFolderUrl(std::optional<std::filesystem::path>) override {}
    std::optional<std::filesystem::path> cloudsFolderUrl() const override { return base_->cloudsFolderUrl(); }
    std::optional<std::filesystem::path> previewFolderUrl() const override { return base_->previewFolderUrl(); }
    void setPreviewFolderUrl(std::optional<std::filesystem::path>) override {}
    std::optional<std::filesystem::path> videoProxyStorageFolderUrl() const override {
        return base_->videoProxyStorageFolderUrl();
    }
    bool useSyntheticImagesForMissingAssets() const override { return base_->useSyntheticImagesForMissingAssets(); }
    double thumbnailCompressionQuality() const override { return base_->thumbnailCompressionQuality(); }
    Core::ThumbnailFormat thumbnailFormat() const override { return base_->thumbnailFormat(); }
    Core::ThumbnailFormat faceThumbnailFormat() const override { return base_->faceThumbnailFormat(); }
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override { return base_->thumbnailSizes(); }
    Core::CGImage::ResizeMethod videoThumbnailResizeMethod() const override {
        return base_->videoThumbnailResizeMethod();
    }
    std::string summaryFormat() const override { return base_->summaryFormat(); }
    std::string summaryPreset() const override { return base_->summaryPreset(); }
    double summaryCaptureInterval() const override;
    std::vector<CoreMediaIO::VideoSnapshotPolicy> videoSnapshotPolicies() const override;
    std::optional<std::string> customPreviewPath() const override { return base_->customPreviewPath(); }
    CoreMediaIO::ProxySettings proxySettings() const override { return base_->proxySettings(); }

private:
    std::string frameSampling() const;

    std::shared_ptr<const MediaIOModuleConfig> base_;
    Shared::SourceConfigPayload payload_;
};

} // namespace MediaIO
