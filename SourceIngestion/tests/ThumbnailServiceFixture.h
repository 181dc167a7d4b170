/*
 * Supplies a real thumbnail service whose configuration keeps its folders below a temporary
 * folder, so tests can create and remove thumbnail files without touching others. The
 * configuration object is shared by the service, by both URL managers and by the test. A test can
 * thus ask the service for a location, write a file there, or change a folder in the configuration
 * and see the effect on the next call. The configuration has to be filled in before the service is
 * built from it.
 */
#pragma once

// A thumbnail service whose folders live in a private temporary folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailLocation.h"
#include "tests/support/TempDir.h"

namespace SourceIngestionTests {

// The thumbnail and preview folders can be changed or emptied by a test. The other folders are
// derived from root, and the remaining settings are fixed so that results do not depend on the
// machine.
struct FolderMediaConfig final : MediaIO::MediaIOModuleConfig {
    std::optional<std::filesystem::path> thumbnails, previews;
    std::filesystem::path root;

    std::optional<std::filesystem::path> thumbnailFolderUrl() const override { return thumbnails; }
    void setThumbnailFolderUrl(std::optional<std::filesystem::path> url) override { thumbnails = std::move(url); }
    // Put together from root on each call, so root must be set before the path is used.
    std::optional<std::filesystem::path> cloudsFolderUrl() const override { return root / "Clouds"; }
    std::optional<std::filesystem::path> previewFolderUrl() const override { return previews; }
    void setPreviewFolderUrl(std::optional<std::filesystem::path> url) override { previews = std::move(url); }
    std::optional<std::filesystem::path> videoProxyStorageFolderUrl() const override { return root / "Proxies"; }
    bool useSyntheticImagesForMissingAssets() const override { return false; }
    double thumbnailCompressionQuality() const override { return 0.7; }
    Core::ThumbnailFormat thumbnailFormat() const override { return Core::ThumbnailFormat::JPEG; }
    Core::ThumbnailFormat faceThumbnailFormat() const override { return Core::ThumbnailFormat::JPEG; }
    // Tests that write a complete set of thumbnails rely on these three sizes.
    std::vector<Core::ThumbnailsSize> thumbnailSizes() const override {
        return {Core::ThumbnailsSize::mini, Core::ThumbnailsSize::medium, Core::ThumbnailsSize::large};
    }
    Core::CGImage::ResizeMethod videoThumbnailResizeMethod() const override { return Core::CGImage::ResizeMethod::fastest; }
    std::string summaryFormat() const override { return "com.apple.quicktime-movie"; }
    std::string summaryPreset() const override { return "AVAssetExportPreset640x480"; }
    double summaryCaptureInterval() const override { return 0.5; }
    std::vector<CoreMediaIO::VideoSnapshotPolicy> videoSnapshotPolicies() const override {
        return CoreMediaIO::VideoSnapshotPolicies::defaultList();
    }
    std::optional<std::string> customPreviewPath() const override { return std::nullopt; }
    CoreMediaIO::ProxySettings proxySettings() const override { return {}; }
};

struct ThumbnailServiceFixture {
    QuilloTest::TempDir dir{"thumbstage"};
    // Members are initialised in the order of declaration: the lambda needs dir, and service needs
    // the finished config. Reordering them would read members that are not built yet.
    std::shared_ptr<FolderMediaConfig> config = [this] {
        auto c = std::make_shared<FolderMediaConfig>();
        c->root = dir.path() / "Root";
        c->thumbnails = c->root / "Thumbnails";
        c->previews = c->root / "Previews";
        return c;
    }();
    // Both URL managers get the same config pointer as the service, so they cannot disagree about
    // the folders after a test has changed one.
    std::shared_ptr<MediaIO::ThumbnailService> service = std::make_shared<MediaIO::ThumbnailService>(
        config, nullptr, std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(config),
        std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(config));
};

} // namespace SourceIngestionTests
