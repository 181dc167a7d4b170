/*
 * Supplies what the thumbnail tests share: solid grey pictures, JPEG files encoded from them, and
 * a service whose four storage roots lie side by side in one temporary folder. A test inherits the
 * fixture, calls the service and looks for the results on disk.
 */
#pragma once

// A service over a test configuration rooted in a private folder, and small images.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Core/Image/CGImage.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "MediaIO/tests/TestMediaIOConfig.h"
#include "tests/support/TempDir.h"

namespace MediaIOTest {

inline Core::CGImageRef greyImage(std::size_t width, std::size_t height, std::uint8_t level = 160) {
    Platform::Data bytes(width * height * 4, level);
    // Sets the last byte of each four-byte pixel to 255, so level 160 gives 160, 160, 160, 255.
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return Core::CGImage::make(width, height, Core::CGImage::Format{}, bytes);
}

inline std::filesystem::path writeJPEG(const std::filesystem::path& path, std::size_t width, std::size_t height,
                                       std::uint8_t level = 160) {
    std::filesystem::create_directories(path.parent_path());
    auto data = greyImage(width, height, level)->jpegAsData(0.9);
    // The unnamed stream is closed at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    return path;
}

// Members are initialised in declaration order and each needs the earlier ones: folder,
// configuration, URL managers, service. Keep that order.
struct ServiceFixture {
    QuilloTest::TempDir dir{"thumbsvc"};
    std::shared_ptr<TestMediaIOConfig> config = [this] {
        auto c = std::make_shared<TestMediaIOConfig>();
        c->thumbnails = dir.path() / "Root" / "Thumbnails";
        c->previews = dir.path() / "Root" / "Previews";
        c->proxies = dir.path() / "Root" / "Video Proxies";
        c->clouds = dir.path() / "Root" / "Clouds";
        return c;
    }();
    std::shared_ptr<MediaIO::DefaultImageThumbnailUrlManager> images =
        std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(config);
    std::shared_ptr<MediaIO::DefaultVideoThumbnailUrlManager> videos =
        std::make_shared<MediaIO::DefaultVideoThumbnailUrlManager>(config);
    std::shared_ptr<MediaIO::ThumbnailService> service =
        std::make_shared<MediaIO::ThumbnailService>(config, nullptr, images, videos);
};

} // namespace MediaIOTest
