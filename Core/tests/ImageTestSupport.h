#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "Core/Image/CGImage.h"
#include "Core/Image/CGImagePixels.h"
#include "tests/support/TempDir.h"

namespace ImageTest {

// The repository's shared temporary folder for tests.
using Folder = QuilloTest::TempDir;

// An 8-bit RGBA image where pixel (x, y) is (x, y, 10, 255) clamped to 255.
inline Core::CGImageRef gradient(std::size_t w, std::size_t h, bool alpha = true) {
    Platform::Data bytes;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            bytes.push_back(std::uint8_t(std::min<std::size_t>(x, 255)));
            bytes.push_back(std::uint8_t(std::min<std::size_t>(y, 255)));
            bytes.push_back(10);
            bytes.push_back(255);
        }
    auto info = alpha ? Core::CGImageAlphaInfo::premultipliedLast : Core::CGImageAlphaInfo::noneSkipLast;
    return Core::CGImage::make(
        w, h, {8, static_cast<std::uint32_t>(info), Core::CGColorSpace::named(Core::CGColorSpace::sRGB)},
        bytes);
}

inline Core::CGImageRef solid(std::size_t w, std::size_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                              std::uint8_t a = 255, const char* space = Core::CGColorSpace::sRGB) {
    Platform::Data bytes;
    for (std::size_t i = 0; i < w * h; ++i) {
        bytes.push_back(r);
        bytes.push_back(g);
        bytes.push_back(b);
        bytes.push_back(a);
    }
    return Core::CGImage::make(
        w, h, {8, static_cast<std::uint32_t>(Core::CGImageAlphaInfo::last), Core::CGColorSpace::named(space)},
        bytes);
}

// RGBA of pixel (x, y), rows from the top, unpremultiplied.
inline std::array<int, 4> pixel(const Core::CGImage& image, int x, int y) {
    auto p = pixelsOf(image);
    auto values = p.getpoint(x, y);
    std::array<int, 4> out{0, 0, 0, 255};
    for (std::size_t i = 0; i < values.size() && i < 4; ++i)
        out[i] = int(values[i]);
    return out;
}

// Writes a JPEG with an EXIF orientation tag through libvips.
inline void writeJPEG(const std::filesystem::path& path, int w, int h, int orientation = 0) {
    Core::ensureVips();
    auto image =
        vips::VImage::xyz(w, h).extract_band(0).cast(VIPS_FORMAT_UCHAR).bandjoin_const({80.0, 160.0});
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (orientation)
        image.set("orientation", orientation);
    image.jpegsave(path.c_str());
}

// Text EXIF tags ("Exif.Image.Make" → value) and an orientation written into an existing file.
inline void writeExif(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, std::string>>& tags, int orientation = 0) {
    auto meta = Exiv2::ImageFactory::open(path.string());
    meta->readMetadata();
    for (const auto& [key, value] : tags)
        meta->exifData()[key] = value;
    if (orientation)
        meta->exifData()["Exif.Image.Orientation"] = std::uint16_t(orientation);
    meta->writeMetadata();
}

// The picture and metadata of a JPEG stored again as HEIC. Like a phone's,
// the EXIF orientation is kept although the decoder shows the pixels as stored.
inline void writeHEIC(const std::filesystem::path& path, const std::filesystem::path& fromJPEG) {
    Core::ensureVips();
    vips::VImage::new_from_file(fromJPEG.c_str()).heifsave(path.c_str());
}

} // namespace ImageTest
