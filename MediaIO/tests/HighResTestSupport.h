/*
 * Makes flat grey images, writes them or raw bytes to disk, and sets up a HighResService over
 * folders in a temporary directory. grey() produces the pixels, writeJPEG() puts them in a file,
 * and Store fills in the folder paths before it creates the URL manager that the service receives.
 * The service's orientation callback works on the Store's own fields, so a test can set the answer
 * and then look at what was asked.
 */
#pragma once

// Image files and a service wired to a temporary store, for the
// high-resolution tests.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Core/Image/CGImage.h"
#include "Core/Image/CGColorSpace.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "MediaIO/tests/TestMediaIOConfig.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

namespace HighResTest {

inline Core::CGImageRef grey(std::size_t w, std::size_t h, std::uint8_t level = 128) {
    Platform::Data bytes(w * h * 4, level);
    // Bytes 3, 7, 11 and so on are each pixel's fourth byte. They stay 255 whatever the level, and
    // noneSkipLast declares them padding rather than alpha.
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return Core::CGImage::make(w, h,
                               {8, static_cast<std::uint32_t>(Core::CGImageAlphaInfo::noneSkipLast),
                                Core::CGColorSpace::named(Core::CGColorSpace::sRGB)},
                               bytes);
}

inline std::string writeJPEG(const std::filesystem::path& path, std::size_t w, std::size_t h,
                             std::uint8_t level = 128) {
    if (!grey(w, h, level)->writeImage(path, "public.jpeg", true, 0.9, false))
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

inline void writeBytes(const std::string& path, const Platform::Data& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

struct Store {
    // Declared first, so it is destroyed last, after the members that hold paths inside it.
    QuilloTest::TempDir dir{"highres"};
    std::shared_ptr<MediaIOTest::TestMediaIOConfig> config = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    std::shared_ptr<MediaIO::DefaultImageThumbnailUrlManager> urls;
    QuilloTest::RecordingLogger log{"highres-test"};
    std::shared_ptr<MediaIO::HighResService> service;
    // The orientation rule's answer and what it was asked.
    std::optional<int> orientation;
    std::vector<bool> fullSizeFlags;

    Store() {
        config->thumbnails = dir / "Thumbnails";
        config->previews = dir / "Previews";
        urls = std::make_shared<MediaIO::DefaultImageThumbnailUrlManager>(config);
        // The callback captures this, so the Store has to stay alive and at the same address for
        // as long as the service may call it.
        service = std::make_shared<MediaIO::HighResService>(
            log.logger(), urls,
            [this](const MediaIO::HighResRepresentation&, bool fullSize, const std::optional<std::string>&) {
                fullSizeFlags.push_back(fullSize);
                return orientation;
            });
    }
};

} // namespace HighResTest
