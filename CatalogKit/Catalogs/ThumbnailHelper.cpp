#include "CatalogKit/Catalogs/ThumbnailHelper.h"

#include <algorithm>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageProfileConversion.h"
#include "CatalogKit/Utils/ImageType.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "TavikRawKit/LibRawHelper.h"

namespace CatalogKit {

namespace fs = std::filesystem;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;

namespace {

const char* codeName(ThumbnailHelperError::Code code) {
    using C = ThumbnailHelperError::Code;
    switch (code) {
    case C::invalidPath: return "invalidPath";
    case C::missingPath: return "missingPath";
    case C::invalidData: return "invalidData";
    case C::failedToBuildAnything: return "failedToBuildAnything";
    case C::failedToGenerateSize: return "failedToGenerateSize";
    case C::cannotResolveVersion: return "cannotResolveVersion";
    case C::cannotAccessPreview: return "cannotAccessPreview";
    case C::versionIsNotLoaded: break;
    }
    return "versionIsNotLoaded";
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

int orientationOfRotation(std::optional<int> degrees) {
    if (!degrees)
        return 1;
    int d = *degrees > 360 ? *degrees % 360 : *degrees;
    return d == 90 ? 6 : d == 180 ? 3 : d == 270 ? 8 : 1;
}

// The EXIF orientation of a version, none when it carries none.
std::optional<int> versionOrientation(const VersionDefinition& version) {
    if (auto rotation = version.rotation())
        return orientationOfRotation(rotation);
    return std::nullopt;
}

Core::CGImageRef required(Core::CGImageRef image) {
    if (!image)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToBuildAnything);
    return image;
}

Core::CGImageRef fileThumbnail(const std::string& path, ThumbnailHelper::ResizeMethod method, bool applyOrientation,
                               double size, std::optional<int> orientation) {
    auto image = required(Core::ImageUtilities::resizeImage(path, method, applyOrientation, size));
    return required(image->byFixingOrientation(orientation));
}

// The image in the profile when one is asked; unconverted when the
// conversion fails.
Core::CGImageRef inProfile(Core::CGImageRef image, const std::optional<Core::CoreColorProfile>& profile) {
    if (!profile)
        return image;
    try {
        return imageConverted(image, *profile);
    } catch (const std::exception&) {
        return image;
    }
}

// The RAW file's embedded thumbnail when it reaches the size, upright for the
// master's rotation; none on any failure.
Core::CGImageRef embeddedRawThumbnail(const std::string& path, double size, std::optional<int> rotation) {
    if (!ImageTypes::isRawFile(path))
        return nullptr;
    auto raw = TavikRawKit::LibRawHelper::make(path);
    if (!raw)
        return nullptr;
    auto thumbnail = raw->thumbnail();
    if (!thumbnail || thumbnail->longDimension() < size)
        return nullptr;
    auto data = thumbnail->imageData();
    if (!data)
        return nullptr;
    auto source = Core::ImageSource::make(*data);
    auto image = source ? source->image(0) : nullptr;
    if (!image)
        return nullptr;
    try {
        return image->resized(size, Core::CGImage::ResizeMethod::coreGraphics, orientationOfRotation(rotation));
    } catch (const std::exception&) {
        return nullptr;
    }
}

Core::CGImageRef previewImage(const VersionPreview& preview, double size, ThumbnailHelper::ResizeMethod method) {
    auto image = preview.image();
    if (!image)
        return nullptr;
    return required(image->resized(size, method, preview._orientation));
}

} // namespace

ThumbnailHelperError::ThumbnailHelperError(Code code, std::optional<std::string> path)
    : QuilloError(std::string(codeName(code)) + (path ? ": " + *path : std::string())), code_(code),
      path_(std::move(path)) {}

PreviewQuality ThumbnailHelper::quality(Core::ThumbnailsSize size) {
    switch (size) {
    case Core::ThumbnailsSize::tiny:
    case Core::ThumbnailsSize::mini:
        return PreviewQuality::miniSize;
    case Core::ThumbnailsSize::small:
    case Core::ThumbnailsSize::medium:
        return PreviewQuality::smallSize;
    case Core::ThumbnailsSize::mediumLarge:
    case Core::ThumbnailsSize::large:
        return PreviewQuality::largeSize;
    case Core::ThumbnailsSize::huge:
        break;
    }
    return PreviewQuality::fullSize;
}

VersionThumbnail ThumbnailHelper::thumbnail(const MasterDefinition& master, Core::ThumbnailsSize size,
                                            CatalogHelper* helper, ResizeMethod method) const {
    const double s = Core::ThumbnailsSizes::rawValue(size);
    const int orientation = static_cast<int>(EXIFOrientations::rawValue(master.orientation()));
    if (auto preview = master.previewPath(); preview && isFile(*preview)) {
        try {
            auto source = Core::ImageSource::make(fs::path(*preview));
            auto pixels = Core::ImageUtilities::orientedPixelSize(fs::path(*preview)).value_or(Core::CGSize{0, 0});
            if (source && std::max(pixels.width, pixels.height) >= s) {
                auto image = required(Core::ImageUtilities::thumbnail(*source, false, s));
                image = required(image->byFixingOrientation(orientation));
                catalogKitLogger()->debug(
                    "Built Master Thumbnail of size {} from master Preview of size {}x{} with orientation correction:{}",
                    image->sizeDescription(), pixels.width, pixels.height, orientation);
                return VersionThumbnail(image, Fidelity::high, Origin::Kind::master);
            }
        } catch (...) {
            // The master's own file follows.
        }
    }
    if (auto* versions = dynamic_cast<HasVersions*>(helper)) {
        for (const auto& version : versions->uneditedVersions(master)) {
            try {
                return thumbnail(*version, size, helper, method);
            } catch (...) {
            }
        }
    }
    auto path = master.masterPath();
    if (!path)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::missingPath);
    if (auto embedded = embeddedRawThumbnail(*path, s, master.rotation()))
        return VersionThumbnail(embedded, Fidelity::high, Origin::Kind::embeddedPreview);
    if (!isFile(*path))
        throw ThumbnailHelperError(ThumbnailHelperError::Code::invalidPath, *path);
    return VersionThumbnail(fileThumbnail(*path, method, false, s, orientation), Fidelity::high, Origin::Kind::master);
}

VersionThumbnail ThumbnailHelper::thumbnail(const VersionDefinition& version, Core::ThumbnailsSize size,
                                            CatalogHelper* helper, ResizeMethod method) const {
    if (!dynamic_cast<HasVersions*>(helper))
        throw ThumbnailHelperError(ThumbnailHelperError::Code::cannotResolveVersion);
    const double s = Core::ThumbnailsSizes::rawValue(size);
    const auto asked = quality(size);
    if (auto* previews = dynamic_cast<HasPreviews*>(helper)) {
        auto found = asked == PreviewQuality::fullSize ? previews->fullSizePreview(version)
                                                       : previews->smallestPreview(version, asked);
        if (found) {
            const auto& p = *found;
            if (p.path && isFile(*p.path))
                return VersionThumbnail(fileThumbnail(*p.path, method, !p._orientation, s, p._orientation),
                                        Fidelity::high, Origin::preview(p.quality));
            if (p.data && p.dataType == PreviewDataType::jpegData) {
                if (p.data->empty())
                    throw ThumbnailHelperError(ThumbnailHelperError::Code::invalidData);
                auto image = required(Core::ImageUtilities::resizeImage(*p.data, method, false, s));
                image = inProfile(required(image->byFixingOrientation(p._orientation)), p._profile);
                return VersionThumbnail(image, Fidelity::high, Origin::preview(p.quality));
            }
            if (auto image = previewImage(p, s, method))
                return VersionThumbnail(image, Fidelity::high, Origin::preview(p.quality));
            catalogKitLogger()->info("Target size preview not found. Will fallback on smaller previews");
        }
        if (auto all = previews->previews(version)) {
            for (auto it = all->rbegin(); it != all->rend(); ++it) {
                if (auto image = previewImage(it->second, s, method)) {
                    auto fidelity = image->maxDimension() < s ? Fidelity::highButSmaller : Fidelity::high;
                    return VersionThumbnail(image, fidelity, Origin::preview(it->second.quality));
                }
            }
        }
    }
    auto path = version.masterPath();
    if (!path)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToBuildAnything);
    if (!isFile(*path))
        throw ThumbnailHelperError(ThumbnailHelperError::Code::invalidPath, *path);
    auto orientation = versionOrientation(version);
    return VersionThumbnail(fileThumbnail(*path, method, !orientation, s, orientation), Fidelity::uneditedOriginal,
                            Origin::Kind::master);
}

VersionThumbnail ThumbnailHelper::thumbnail(const std::string& forPath, std::optional<int> orientation,
                                            Core::ThumbnailsSize size, ResizeMethod method, Fidelity fidelity,
                                            Origin origin) const {
    if (!isFile(forPath))
        throw ThumbnailHelperError(ThumbnailHelperError::Code::invalidPath, forPath);
    return VersionThumbnail(
        fileThumbnail(forPath, method, !orientation, Core::ThumbnailsSizes::rawValue(size), orientation), fidelity,
        origin);
}

VersionThumbnail ThumbnailHelper::thumbnail(const Platform::Data& fromData, std::optional<int> orientation,
                                            Core::ThumbnailsSize size, ResizeMethod method, Fidelity fidelity,
                                            Origin origin, const std::optional<Core::CoreColorProfile>& profile) const {
    if (fromData.empty())
        throw ThumbnailHelperError(ThumbnailHelperError::Code::invalidData);
    auto image = required(
        Core::ImageUtilities::resizeImage(fromData, method, false, Core::ThumbnailsSizes::rawValue(size)));
    return VersionThumbnail(inProfile(required(image->byFixingOrientation(orientation)), profile), fidelity, origin);
}

VersionThumbnail ThumbnailHelper::thumbnail(const Core::CGImageRef& fromImage, std::optional<int> rotation,
                                            Core::ThumbnailsSize size, Origin origin, ResizeMethod method) const {
    auto image = required(fromImage)->resized(Core::ThumbnailsSizes::rawValue(size), method,
                                              orientationOfRotation(rotation));
    return VersionThumbnail(required(image), Fidelity::high, origin);
}

} // namespace CatalogKit
