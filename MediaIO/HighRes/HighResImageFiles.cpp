/*
 * Answers small questions about image files and loads their first image for the preview search and
 * the local preview export. A missing file gives an empty optional or a null image, so callers
 * test the result before using it. The path version of firstImage looks at the size first and
 * decodes the whole image only when no shrunk one is wanted or can be made.
 */
#include "MediaIO/HighRes/HighResImageFiles.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"

namespace MediaIO::HighResFiles {

std::int64_t truncatedDimension(double value) {
    // Casting NaN, infinity or an out-of-range double to an integer is undefined, so these checks
    // must stay ahead of the cast.
    if (!std::isfinite(value))
        return 0;
    // 9.2e18 lies a little below 2^63, so 9.21e18 already gives the maximum.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int64_t longSide(Core::CGSize size) { return truncatedDimension(std::max(size.width, size.height)); }

bool exists(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false where the plain one would throw.
    return std::filesystem::exists(path, ec);
}

std::string lowercaseExtension(const std::string& path) {
    auto extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

CatalogKit::ImageType imageTypeOf(const std::string& path) {
    auto extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return CatalogKit::ImageTypes::fromFileExtension(extension);
}

bool isDocumentType(CatalogKit::ImageType type) {
    using T = CatalogKit::ImageType;
    switch (type) {
    case T::PSD: case T::PSB: case T::PXD: case T::AFPHOTO: case T::AFDESIGN: case T::AFPUB: case T::VESPIRO:
    case T::OMNI: case T::AF:
        return true;
    default:
        return false;
    }
}

std::optional<Platform::Data> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0)
        return std::nullopt;
    Platform::Data data(static_cast<std::size_t>(size));
    in.seekg(0);
    // An empty file skips the read and gives empty data, which differs from the nullopt of a
    // failed read.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        return std::nullopt;
    return data;
}

std::optional<Core::CGSize> pixelSize(const std::string& path) {
    if (!exists(path))
        return std::nullopt;
    return Core::ImageUtilities::orientedPixelSize(std::filesystem::path(path));
}

Core::CGImageRef firstImage(const std::string& path, std::optional<double> bound) {
    if (!exists(path))
        return nullptr;
    auto source = Core::ImageSource::make(std::filesystem::path(path));
    if (!source)
        return nullptr;
    // A bound below 1 is ignored and the image is decoded in full.
    if (bound && *bound >= 1) {
        auto size = Core::ImageUtilities::orientedPixelSize(std::filesystem::path(path));
        if (size && std::max(size->width, size->height) > *bound) {
            Core::ImageSource::ImageOptions options;
            options.createThumbnailFromImageAlways = true;
            // Rounded up, so a bound of 2048.5 asks for 2049 and the result may be slightly over
            // the bound.
            options.thumbnailMaxPixelSize = std::ceil(*bound);
            if (auto image = source->thumbnail(0, options))
                return image;
        }
    }
    return source->image(0);
}

Core::CGImageRef firstImage(const Platform::Data& bytes) {
    auto source = Core::ImageSource::make(bytes);
    return source ? source->image(0) : nullptr;
}

} // namespace MediaIO::HighResFiles
