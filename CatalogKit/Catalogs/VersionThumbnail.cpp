#include "CatalogKit/Catalogs/VersionThumbnail.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/ImageUtilities/ImageUtilities.h"

namespace CatalogKit {

namespace fs = std::filesystem;
using Kind = VersionThumbnail::Origin::Kind;

namespace {

std::optional<Platform::Data> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Platform::Data((std::istreambuf_iterator<char>(in)), {});
}

bool writeBytes(const fs::path& path, const Platform::Data& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

PreviewQuality VersionThumbnail::Origin::quality() const {
    switch (kind_) {
    case Kind::preview:
        return quality_;
    case Kind::master:
    case Kind::oneOnemasterPreview:
        return PreviewQuality::fullSize;
    case Kind::file:
        return PreviewQuality::miniSize;
    case Kind::embeddedPreview:
        return PreviewQuality::smallSize;
    case Kind::dngMasterPreview:
        break;
    }
    return PreviewQuality::largeSize;
}

std::int64_t VersionThumbnail::Origin::code() const {
    switch (kind_) {
    case Kind::preview:
        return 100 + PreviewQualities::rawValue(quality_); // unknown (-1) is 99
    case Kind::master:
        return 0;
    case Kind::file:
        return 1;
    case Kind::embeddedPreview:
        return 2;
    case Kind::dngMasterPreview:
        return 3;
    case Kind::oneOnemasterPreview:
        break;
    }
    return 4;
}

VersionThumbnail::Origin VersionThumbnail::Origin::fromCode(std::int64_t code) {
    if (code >= 0 && code <= 4)
        return Origin(static_cast<Kind>(code + 1));
    if (code >= 100 && code <= 104)
        return preview(static_cast<PreviewQuality>(code - 100));
    return preview(PreviewQuality::unknown);
}

std::string VersionThumbnail::Origin::shortName() const {
    switch (kind_) {
    case Kind::preview:
        return "preview";
    case Kind::master:
        return "master";
    case Kind::file:
        return "file";
    case Kind::embeddedPreview:
        return "embedded preview";
    case Kind::dngMasterPreview:
        return "DNG Master preview";
    case Kind::oneOnemasterPreview:
        break;
    }
    return "1:1 from master";
}

std::string VersionThumbnail::Origin::localizedDescription() const {
    switch (kind_) {
    case Kind::preview:
        return localizedText("Origin.Preview", "", "Indicates that the origin for this image is an existing 'preview'");
    case Kind::master:
        return localizedText("Origin.Master", "", "Indicates that the origin for this image is the unedited master.");
    case Kind::file:
        return localizedText("Origin.File", "", "Indicates that the origin for this image is a file on the Finder.");
    case Kind::embeddedPreview:
        return localizedText("Origin.EmbeddedPreview", "",
                             "Indicates that the origin for this image is an embedded 'preview' in the master file "
                             "(probably RAW).");
    case Kind::dngMasterPreview:
        return localizedText("Origin.DNGMaster", "", "Indicates that the origin for this image is a DNG preview.");
    case Kind::oneOnemasterPreview:
        break;
    }
    return localizedText("Origin.OneOneMaster", "", "Indicates that the origin for this image is a 1:1 master preview.");
}

std::string localizedDescription(VersionThumbnail::Fidelity fidelity) {
    switch (fidelity) {
    case VersionThumbnail::Fidelity::unknown:
        return localizedText("Fidelity.Unknown", "unknown", "The fidelity value = unknown");
    case VersionThumbnail::Fidelity::uneditedOriginal:
        return localizedText("Fidelity.UneditedOriginal", "Unedited original",
                             "This fidelity value means that the thumbnail does not accurately represents the "
                             "(potentially edited) image but was constructed from the unedited original");
    case VersionThumbnail::Fidelity::high:
        return localizedText("Fidelity.High", "High",
                             "This fidelity value means that the thumbnail accurately represents the image and could "
                             "be constructed at the intended size");
    case VersionThumbnail::Fidelity::highButSmaller:
        break;
    }
    return localizedText("Fidelity.HighButSmaller", "High but scaled down",
                         "This fidelity value means that the thumbnail accurately represents the image but is smaller "
                         "than intended");
}

VersionThumbnail::VersionThumbnail(Core::CGImageRef image, Fidelity fidelity, Origin origin)
    : fidelity(fidelity), origin(origin), _image(std::move(image)) {}

VersionThumbnail::VersionThumbnail(fs::path imageURL, Fidelity fidelity, Origin origin)
    : fidelity(fidelity), origin(origin), _imageURL(std::move(imageURL)) {}

Core::CGImageRef VersionThumbnail::image() const {
    if (_image)
        return _image;
    if (_imageURL)
        if (auto decoded = Core::ImageUtilities::cgImage(_imageURL->string()))
            return decoded;
    if (auto resource = catalogKitBundle().image("NoThumbnail"))
        if (auto decoded = Core::ImageUtilities::cgImage(resource->string()))
            return decoded;
    // Without the resource a plain grey square stands in.
    constexpr std::size_t side = 64;
    Platform::Data grey(side * side * 4, 128);
    for (std::size_t i = 3; i < grey.size(); i += 4)
        grey[i] = 255;
    return Core::CGImage::make(side, side, Core::CGImage::Format{}, grey);
}

std::optional<Platform::Data> VersionThumbnail::writeOrCopy(const fs::path& to, Core::ThumbnailFormat format,
                                                            double compressionQuality, bool createSymLink) const {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (_image || !_imageURL) {
        auto picture = image();
        std::optional<Platform::Data> bytes;
        switch (format) {
        case Core::ThumbnailFormat::JPEG:
            bytes = picture->jpegAsData(compressionQuality);
            break;
        case Core::ThumbnailFormat::PNG:
            bytes = picture->pngAsData();
            break;
        case Core::ThumbnailFormat::HEIC:
            if (!picture->write(to, format, compressionQuality))
                return std::nullopt;
            return readBytes(to);
        }
        if (!bytes)
            return std::nullopt;
        removeIfExists(to);
        if (!writeBytes(to, *bytes))
            return std::nullopt;
        return bytes;
    }
    // A real copy, never a link into the source's folder; with the link flag
    // the destination is replaced, as the link would have replaced it.
    if (createSymLink)
        removeIfExists(to);
    fs::copy_file(*_imageURL, to, fs::copy_options::none, ec);
    if (ec) {
        catalogKitLogger()->error("Failed to copy thumbnail  because of error: {}", ec.message());
        return std::nullopt;
    }
    return readBytes(to);
}

void VersionThumbnail::upscale(double toLongDimension) {
    if (!_image || _image->maxDimension() >= toLongDimension)
        return;
    const double scale = toLongDimension / _image->maxDimension();
    // The integral rectangle of the scaled size.
    Core::CGSize size{std::ceil(scale * _image->size().width - 1e-9), std::ceil(scale * _image->size().height - 1e-9)};
    if (auto larger = _image->resized(size, Core::CGImage::ResizeMethod::coreGraphics))
        _image = larger;
}

void VersionThumbnail::masked(Core::CGRect with, const Core::CGColor& maskColor,
                              std::optional<Core::CGColor> cornerColor, double cornerLineWidth) {
    if (auto drawn = image()->masking(with, maskColor, std::move(cornerColor), cornerLineWidth))
        _image = drawn;
}

void VersionThumbnail::removeIfExists(const fs::path& at) {
    std::error_code ec;
    auto status = fs::symlink_status(at, ec);
    if (ec || !fs::exists(status))
        return;
    fs::remove(at, ec);
    if (ec)
        catalogKitLogger()->error("Failed to remove: {} because of error: {}", at.string(), ec.message());
}

} // namespace CatalogKit
