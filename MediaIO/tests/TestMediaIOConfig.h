/*
 * Supplies the settings that the media code asks for through MediaIOModuleConfig, each override
 * handing back the current value of a field. Tests change a field directly, also after a service
 * has been built on the object, and a later getter call sees the new value. There is no locking,
 * so fields should not be changed while another thread reads them.
 */
#pragma once

// A configuration block whose every member is a plain field, for tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MediaIO/MediaIOModuleConfig.h"

namespace MediaIOTest {

// Final and made of fields with defaults, so a default-constructed object is usable at once; the
// four folders start out unset.
struct TestMediaIOConfig final : MediaIO::MediaIOModuleConfig {
    // An unset folder means there is no root, so locations below it cannot be formed. The
    // interface has setters for thumbnails and previews; clouds and proxies are changed through
    // the fields.
    std::optional<std::filesystem::path> thumbnails, clouds, previews, proxies;
    bool synthetic = false;
    double quality = 0.7;
    Core::ThumbnailFormat format = Core::ThumbnailFormat::JPEG;
    Core::ThumbnailFormat faceFormat = Core::ThumbnailFormat::JPEG;
    std::vector<Core::ThumbnailsSize> sizes{Core::ThumbnailsSize::mini, Core::ThumbnailsSize::medium,
                                            Core::ThumbnailsSize::large};
    Core::CGImage::ResizeMethod resize = Core::CGImage::ResizeMethod::fastest;
    // Decides the extension of summary files; the location tests expect ".mov" with this default.
    std::string summaryFileType = "com.apple.quicktime-movie";
    std::string summaryOutputPreset = "AVAssetExportPreset640x480";
    double captureInterval = 0.5;
    std::vector<CoreMediaIO::VideoSnapshotPolicy> policies = CoreMediaIO::VideoSnapshotPolicies::defaultList();
    // When set, it takes the place of the previews folder as root for high-resolution previews.
    std::optional<std::string> customPreview;
    // Value-initialised, so a test that depends on the proxy format sets it first.
    CoreMediaIO::ProxySettings proxy{};

    std::optional<std::filesystem::path> thumbnailFolderUrl() const override { return thumbnails; }
    void setThumbnailFolderUrl(std::optional<std::filesystem::path> url) override { thumbnails = std::move(url); }
    std::optional<std::filesystem::path> cloudsFolderUrl() const override { return clouds; }
    std::optional<std::filesystem::path> previewFolderUrl() const override { return previews; }
    void setPreviewFolderUrl(std::optional<std::filesystem::path> url) override { previews = std::move(url); }
    std::optional<std::filesystem::path> videoProxyStorageFolderUrl() const override { return proxies; }
    bool useSyntheticImagesForMissingAssets() const override { return synthetic; }
    double thumbnailCompressionQuality() const override { return quality; }
    Core::ThumbnailFormat thumbnailFormat() const override { return format; }
    Core::ThumbnailFormat faceThumbnailFormat() const override { return faceFormat; }
    // Returns a copy, so a caller may sort or shorten the list without altering the configuration.
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override { return sizes; }
    Core::CGImage::ResizeMethod videoThumbnailResizeMethod() const override { return resize; }
    std::string summaryFormat() const override { return summaryFileType; }
    std::string summaryPreset() const override { return summaryOutputPreset; }
    double summaryCaptureInterval() const override { return captureInterval; }
    std::vector<CoreMediaIO::VideoSnapshotPolicy> videoSnapshotPolicies() const override { return policies; }
    std::optional<std::string> customPreviewPath() const override { return customPreview; }
    CoreMediaIO::ProxySettings proxySettings() const override { return proxy; }
};

} // namespace MediaIOTest
