#include "CatalogKit/Utils/MetaContainer.h"

#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Core/ImageIO/ImageSource.h"

namespace CatalogKit {

std::optional<MetaContainerSource> MetaContainerSources::fromRawValue(std::int64_t rawValue) {
    if (rawValue == -1)
        return MetaContainerSource::Unknown;
    if (rawValue < 0 || rawValue > 12)
        return std::nullopt;
    return static_cast<MetaContainerSource>(rawValue);
}

std::string MetaContainerSources::displayName(MetaContainerSource source) {
    switch (source) {
    case MetaContainerSource::Aperture: return "Aperture";
    case MetaContainerSource::ApplePhotos: return "Apple Photos";
    case MetaContainerSource::ApplePhotosNew: return "Apple Photos (New)";
    case MetaContainerSource::Lightroom: return "Lightroom Catalog";
    case MetaContainerSource::CaptureOne: return "CaptureOne Catalog";
    case MetaContainerSource::Luminar: return "Luminar Catalog";
    case MetaContainerSource::LightroomWithXMP: return "Lightroom Catalog and XMP";
    case MetaContainerSource::LightroomWithImage: return "Lightroom Catalog and Image File";
    case MetaContainerSource::XMP: return "XMP";
    case MetaContainerSource::RawFile: return "RAW file";
    case MetaContainerSource::NonRawFile: return "non RAW file";
    case MetaContainerSource::videoFile: return "video file";
    case MetaContainerSource::iViewMediaParsedEntity: return "iViewMedia";
    case MetaContainerSource::Unknown: return "unknown";
    }
    return "unknown";
}

MetaContainer::MetaContainer(std::shared_ptr<AVURLAsset> asset)
    : source(MetaContainerSource::videoFile), _asset(std::move(asset)) {}

MetaContainer::MetaContainer(const std::string& imageURL) : _imageUrl(std::filesystem::path(imageURL)) {
    const auto extension = MetaUtilities::pathExtension(imageURL);
    if (ImageTypes::fromFileExtension(extension) != ImageType::Unknown)
        source = ImageTypes::isRawFile(imageURL) ? MetaContainerSource::RawFile : MetaContainerSource::NonRawFile;
    else if (VideoTypes::fromFileExtension(extension) != VideoType::Unknown)
        source = MetaContainerSource::videoFile;
}

std::string MetaContainer::debugDescription() const {
    return "MetaContainer for " + MetaContainerSources::displayName(source) + " image";
}

std::optional<Core::ImageProperties> MetaContainer::_imageProperties() {
    if (__imageProperties)
        return __imageProperties;
    const auto url = fileURL();
    if (!url)
        return std::nullopt;
    if (auto imageSource = Core::ImageSource::make(*url))
        return _imageProperties(*imageSource);
    return __imageProperties;
}

std::optional<Core::ImageProperties> MetaContainer::_imageProperties(const Core::ImageSource& imageSource) {
    if (__imageProperties)
        return __imageProperties;
    if (auto properties = imageSource.properties(0))
        __imageProperties = std::move(properties);
    return __imageProperties;
}

} // namespace CatalogKit
