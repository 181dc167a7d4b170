#include "CatalogKit/Catalogs/FastThumbnails.h"

#include <algorithm>
#include <cctype>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/PSDHelper.h"
#include "Core/Geometry/GeometryHelpers.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "TavikRawKit/LibRawHelper.h"

namespace CatalogKit {

namespace fs = std::filesystem;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;
using Method = Core::CGImage::ResizeMethod;

namespace {

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string lowerExtension(const std::string& path) {
    auto extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

double pixels(std::optional<Core::ThumbnailsSize> size, double fallback) {
    return size ? Core::ThumbnailsSizes::rawValue(*size) : fallback;
}

std::optional<double> pixels(std::optional<Core::ThumbnailsSize> size) {
    if (!size)
        return std::nullopt;
    return Core::ThumbnailsSizes::rawValue(*size);
}

int rotationOnly(std::optional<int> orientation) {
    if (!orientation || *orientation <= 2)
        return 1;
    return *orientation <= 4 ? 3 : *orientation <= 6 ? 6 : 8;
}

std::optional<int> rotationOrientation(std::optional<int> degrees) {
    if (!degrees)
        return std::nullopt;
    int d = *degrees > 360 ? *degrees % 360 : *degrees;
    return d == 90 ? 6 : d == 180 ? 3 : d == 270 ? 8 : 1;
}

Core::CGImageRef embeddedImage(const std::string& path, double minimum) {
    auto raw = TavikRawKit::LibRawHelper::make(path);
    if (!raw)
        return nullptr;
    auto thumbnail = raw->thumbnail();
    if (!thumbnail || std::max(thumbnail->width, thumbnail->height) < minimum)
        return nullptr;
    auto data = thumbnail->imageData();
    if (!data)
        return nullptr;
    auto source = Core::ImageSource::make(*data);
    return source ? source->image(0) : nullptr;
}

bool hasEmbeddedThumbnailKind(const std::string& path) {
    return ImageTypes::isRawFile(path) || MetaUtilities::tiffExtensions().count(lowerExtension(path)) > 0;
}

// The image within the bounds, turned upright.
std::optional<VersionThumbnail> bounded(Core::CGImageRef image, double minimum, std::optional<double> maximum,
                                        std::optional<int> orientation, Origin origin) {
    if (!image || image->maxDimension() < minimum)
        return std::nullopt;
    try {
        if (maximum && image->maxDimension() > *maximum)
            image = image->resized(*maximum, Method::fastest, 1);
        if (image)
            image = image->byFixingOrientation(orientation);
    } catch (...) {
        return std::nullopt;
    }
    if (!image)
        return std::nullopt;
    return VersionThumbnail(image, Fidelity::high, origin);
}

// The document's own rendering within the bounds; none to go on with the
// generic reader. The caller's orientation does not apply to renderings.
std::optional<VersionThumbnail> psdRendering(const std::string& path, double minimum, std::optional<double> maximum) {
    auto preview = PSDHelper(path).previewImage();
    auto image = preview ? preview->createSafeImage() : nullptr;
    if (!image) {
        catalogKitLogger()->error("Thumbnails | PSDKit | Failed to use PSD rendering for {}", path);
        return std::nullopt;
    }
    const double longSide = preview->longDimension();
    const auto size = Core::Geometry::shortDescription(preview->size(), 0.001);
    if (longSide < minimum) {
        catalogKitLogger()->debug("Thumbnails | PSDKit | Rendered PSD at path {} is too small.", path);
        return std::nullopt;
    }
    if (maximum && *maximum < longSide) {
        catalogKitLogger()->debug("Thumbnails | PSDKit | Using PSD rendering of size {} and resized to {}", size,
                                  *maximum);
        Core::CGImageRef resized;
        try {
            resized = image->resized(*maximum, Method::fastest, 1);
        } catch (...) {
        }
        if (!resized) {
            catalogKitLogger()->error("Thumbnails | PSDKit | Failed to render a resized PSD at path {}", path);
            return std::nullopt;
        }
        return VersionThumbnail(resized, Fidelity::high, Origin::Kind::master);
    }
    catalogKitLogger()->debug("Thumbnails | PSDKit | Using PSD rendering of size {}", size);
    return VersionThumbnail(image, Fidelity::high, Origin::Kind::master);
}

std::optional<VersionPreview> previewAtQuality(HasPreviews& previews, const VersionDefinition& version,
                                               PreviewQuality quality) {
    return quality == PreviewQuality::fullSize ? previews.fullSizePreview(version)
                                               : previews.smallestPreview(version, quality);
}

} // namespace

std::optional<VersionThumbnail> fastThumbnail(const std::string& fromPath, double minimum,
                                              std::optional<double> maximum, std::optional<int> orientation) {
    if (!isFile(fromPath))
        return std::nullopt;
    if (lowerExtension(fromPath) == "psd")
        if (auto rendering = psdRendering(fromPath, minimum, maximum))
            return rendering;
    try {
        auto source = Core::ImageSource::make(fs::path(fromPath));
        auto size = Core::ImageUtilities::orientedPixelSize(fs::path(fromPath));
        if (!source || !size || std::min(size->width, size->height) <= 0)
            return fastEmbeddedThumbnail(fromPath, minimum, orientation);
        const double longSide = std::max(size->width, size->height);
        if (longSide < minimum)
            return std::nullopt;
        Core::CGImageRef image = maximum && longSide > *maximum
                                     ? Core::ImageUtilities::thumbnail(*source, !orientation, *maximum)
                                     : source->image(0);
        if (!image)
            return std::nullopt;
        image = image->byFixingOrientation(orientation);
        if (!image)
            return std::nullopt;
        Origin origin = MetaUtilities::dngExtensions().count(lowerExtension(fromPath))
                            ? Origin(Origin::Kind::dngMasterPreview)
                            : Origin::preview(PreviewQuality::unknown);
        return VersionThumbnail(image, Fidelity::high, origin);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<VersionThumbnail> fastEmbeddedThumbnail(const std::string& fromPath, double minimum,
                                                      std::optional<int> orientation) {
    if (!isFile(fromPath) || !hasEmbeddedThumbnailKind(fromPath))
        return std::nullopt;
    try {
        auto image = embeddedImage(fromPath, minimum);
        if (!image)
            return std::nullopt;
        image = image->resized(256, Method::coreGraphics, rotationOnly(orientation));
        if (!image)
            return std::nullopt;
        return VersionThumbnail(image, Fidelity::high, Origin::Kind::embeddedPreview);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<VersionThumbnail> fastThumbnail(const VersionPreview* forPreview, double minimum,
                                              std::optional<double> maximum) {
    if (!forPreview)
        return std::nullopt;
    if (forPreview->path)
        if (auto found = fastThumbnail(*forPreview->path, minimum, maximum, forPreview->_orientation))
            return found;
    return fastThumbnail(forPreview->image(), minimum, maximum, forPreview->_orientation);
}

std::optional<VersionThumbnail> fastThumbnail(const Core::CGImageRef& forImage, double minimum,
                                              std::optional<double> maximum, std::optional<int> orientation) {
    return bounded(forImage, minimum, maximum, orientation, Origin::preview(PreviewQuality::unknown));
}

VersionThumbnail fastThumbnail(const VersionDefinition& version, CatalogHelper* helper,
                               std::optional<Core::ThumbnailsSize> minimumSize,
                               std::optional<Core::ThumbnailsSize> maximumSize) {
    const double minimum = pixels(minimumSize, 16);
    const auto maximum = pixels(maximumSize);
    auto quality = minimumSize ? ThumbnailHelper::quality(*minimumSize) : PreviewQuality::miniSize;
    if (auto* previews = dynamic_cast<HasPreviews*>(helper)) {
        if (auto preview = previewAtQuality(*previews, version, quality)) {
            if (preview->path)
                if (auto found = fastThumbnail(*preview->path, minimum, maximum, preview->_orientation))
                    return *found;
            if (preview->data)
                if (auto found = fastThumbnail(preview->image(), minimum, maximum, preview->_orientation))
                    return *found;
            throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToGenerateSize);
        }
    }
    auto path = version.previewPath();
    if (!path)
        path = version.thumbnailPath();
    if (!path)
        path = version.miniThumbnailPath();
    if (!path)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::cannotAccessPreview);
    std::optional<int> orientation = rotationOrientation(version.rotation());
    if (auto found = fastThumbnail(*path, minimum, maximum, orientation))
        return *found;
    throw ThumbnailHelperError(ThumbnailHelperError::Code::cannotAccessPreview);
}

std::optional<VersionThumbnail> fastFallbackThumbnail(const MasterDefinition& master, CatalogHelper* helper,
                                                      std::optional<Core::ThumbnailsSize> minimumSize,
                                                      std::optional<Core::ThumbnailsSize> maximumSize) {
    auto* versions = dynamic_cast<HasVersions*>(helper);
    if (!versions)
        return std::nullopt;
    catalogKitLogger()->debug("--> fastThumbnailImage (fallback mode)");
    auto list = versions->uneditedVersions(master);
    if (list.empty())
        list = versions->uncroppedVersions(master);
    if (list.empty())
        list = versions->versionsWithPreview(master);
    if (list.empty())
        return std::nullopt;
    try {
        auto thumbnail = fastThumbnail(*list.front(), helper, minimumSize, maximumSize);
        catalogKitLogger()->debug("--> successful fallback on non-edited version: {} - {}",
                                  thumbnail.origin.localizedDescription(), localizedDescription(thumbnail.fidelity));
        return thumbnail;
    } catch (const std::exception& error) {
        catalogKitLogger()->error("Failed to create fast fallback thumbnail for master {} because of error: {}.",
                                  master.masterPath().value_or("unknown"), error.what());
        return std::nullopt;
    }
}

VersionThumbnail fastThumbnail(const MasterDefinition& master, CatalogHelper* helper,
                               std::optional<Core::ThumbnailsSize> minimumSize,
                               std::optional<Core::ThumbnailsSize> maximumSize) {
    auto path = master.masterPath();
    if (!path)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::missingPath);
    const double minimum = pixels(minimumSize, 16);
    const auto maximum = pixels(maximumSize);
    const int orientation = static_cast<int>(EXIFOrientations::rawValue(master.orientation()));
    if (auto preview = master.previewPath(); preview && isFile(*preview)) {
        const bool readable = !ImageTypes::isRawFile(*preview) || MetaUtilities::dngExtensions().count(lowerExtension(*preview));
        if (readable)
            if (auto found = fastThumbnail(*preview, minimum, maximum, orientation))
                return *found;
    }
    if (auto* previews = dynamic_cast<HasPreviews*>(helper)) {
        auto unedited = previews->uneditedVersions(master);
        if (!unedited.empty()) {
            try {
                return fastThumbnail(*unedited.front(), helper, minimumSize, maximumSize);
            } catch (...) {
            }
        }
    }
    if (isFile(*path) && hasEmbeddedThumbnailKind(*path)) {
        auto image = embeddedImage(*path, 0);
        if (image) {
            if (image->maxDimension() < minimum)
                throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToGenerateSize);
            auto rotation = rotationOrientation(master.rotation()).value_or(1);
            image = image->resized(maximum.value_or(image->maxDimension()), Method::fastest, rotation);
            if (image)
                return VersionThumbnail(image, Fidelity::high, Origin::Kind::embeddedPreview);
        }
    }
    if (!isFile(*path))
        throw ThumbnailHelperError(ThumbnailHelperError::Code::invalidPath, *path);
    auto image = Core::ImageUtilities::thumbnail(*path, false, pixels(minimumSize, Core::ThumbnailsSizes::rawValue(Core::ThumbnailsSize::mini)));
    if (!image)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToBuildAnything);
    image = image->byFixingOrientation(orientation);
    if (!image)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToBuildAnything);
    return VersionThumbnail(image, Fidelity::high, Origin::Kind::master);
}

std::optional<VersionThumbnail> fastEmbeddedFirstThumbnail(const std::string& fromPath, double minimum,
                                                           std::optional<double> maximum,
                                                           std::optional<int> orientation) {
    if (!isFile(fromPath))
        return std::nullopt;
    if (auto embedded = fastEmbeddedThumbnail(fromPath, minimum, orientation))
        return embedded;
    return fastThumbnail(fromPath, minimum, maximum, orientation);
}

} // namespace CatalogKit
