// The metadata container of a catalog object, by the kind of its metadata.
#include "CatalogKit/Aperture/ApertureDefinitions.h"
#include "CatalogKit/CaptureOne/CaptureOneDefinitions.h"
#include "CatalogKit/Catalogs/FinderPhotoMetadata.h"
#include "CatalogKit/Lightroom/LightroomDefinitions.h"
#include "CatalogKit/Luminar/LuminarDefinitions.h"
#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/CatalogMetadataRecords.h"
#include "CatalogKit/Utils/MetaContainer.h"

namespace CatalogKit {

namespace {

template <typename Metadata>
std::shared_ptr<Metadata> metadataOf(const PhotoDefinition& object) {
    // Read afresh for every test: the container keeps its own copy.
    auto metadata = object.metadata();
    if (const auto* typed = dynamic_cast<const Metadata*>(metadata.get()))
        return std::make_shared<Metadata>(*typed);
    return nullptr;
}

// An asset over the video file; one that describes the file when the
// libraries cannot open it, so that the container still knows its video.
std::shared_ptr<AVURLAsset> assetOver(const std::string& path) {
    if (auto asset = AVURLAsset::make(path))
        return asset;
    return std::make_shared<AVURLAsset>(std::filesystem::path(path));
}

std::optional<std::filesystem::path> imageURL(const std::optional<std::string>& path, bool wanted) {
    if (!wanted || !path)
        return std::nullopt;
    return std::filesystem::path(*path);
}

MetaContainer loaded(MetaContainer container) {
    container._load();
    return container;
}

} // namespace

std::optional<MetaContainer> MetaContainer::make(const PhotoDefinition& object, bool withImageURL,
                                                 std::shared_ptr<const std::vector<CatalogKeyword>> keywords,
                                                 std::optional<std::vector<std::string>> faces) {
    MetaContainer c;
    if (auto aperture = metadataOf<AperturePhotoMetadata>(object)) {
        c.source = MetaContainerSource::Aperture;
        c._apertureData = std::move(aperture);
        if (const auto* master = dynamic_cast<const ApertureMasterDefinition*>(&object)) {
            c._imageUrl = imageURL(master->masterPath(), withImageURL);
            c.__imageProperties = master->_masterIOProperties;
            c._keywords = keywords;
            c._faces = faces;
        } else if (const auto* version = dynamic_cast<const AperturePhotoVersionDefinition*>(&object)) {
            c._imageUrl = imageURL(version->masterPath(), withImageURL);
            c.__imageProperties = version->masterIOProperties;
            c._keywords = keywords;
            c._faces = faces;
        }
        return loaded(std::move(c));
    }
    if (auto photos = metadataOf<ApplePhotosMetadata>(object)) {
        c.source = MetaContainerSource::ApplePhotos;
        c._applePhotosData = std::move(photos);
        return loaded(std::move(c));
    }
    if (auto photos = metadataOf<NewApplePhotosMetadata>(object)) {
        c.source = MetaContainerSource::ApplePhotosNew;
        c._newApplePhotosData = std::move(photos);
        c._keywords = keywords;
        c._faces = faces;
        if (dynamic_cast<const VideoVersionDefinition*>(&object))
            if (auto path = object.masterPath())
                c._asset = assetOver(*path);
        return loaded(std::move(c));
    }
    if (auto lightroom = metadataOf<LightroomPhotoMetadata>(object)) {
        c.source = MetaContainerSource::Lightroom;
        c._lightroomData = std::move(lightroom);
        c._keywords = keywords;
        c._faces = faces;
        if (const auto* master = dynamic_cast<const LightroomMasterDefinition*>(&object)) {
            std::optional<std::string> sidecar;
            if (auto path = master->masterPath(); path && withImageURL) {
                c._imageUrl = std::filesystem::path(*path);
                sidecar = deletingPathExtension(*path) + ".xmp";
            }
            c._initXMPDataFrom(sidecar);
        } else if (const auto* video = dynamic_cast<const LightroomVideoVersionDefinition*>(&object)) {
            if (auto path = video->masterPath())
                c._asset = assetOver(*path);
        }
        return loaded(std::move(c));
    }
    if (auto luminar = metadataOf<LuminarPhotoMetadata>(object)) {
        c.source = MetaContainerSource::Luminar;
        c._luminarData = std::move(luminar);
        if (const auto* master = dynamic_cast<const LuminarMasterDefinition*>(&object)) {
            c._imageUrl = imageURL(master->masterPath(), withImageURL);
            c.__imageProperties = master->_masterIOProperties;
        } else if (const auto* version = dynamic_cast<const LuminarVersionDefinition*>(&object)) {
            c._imageUrl = imageURL(version->masterPath(), withImageURL);
            if (version->orientation)
                c.__imageProperties = Core::ImageProperties::withOrientation(
                    static_cast<int>(EXIFOrientations::rawValue(*version->orientation)));
        } else {
            return std::nullopt;
        }
        return loaded(std::move(c));
    }
    if (auto captureOne = metadataOf<CaptureOnePhotoMetadata>(object)) {
        c.source = MetaContainerSource::CaptureOne;
        c._captureOneData = std::move(captureOne);
        c._keywords = keywords;
        c._faces = faces;
        if (const auto* master = dynamic_cast<const CaptureOneMasterDefinition*>(&object)) {
            c.__imageProperties = master->_masterIOProperties;
            c._imageUrl = imageURL(master->masterPath(), withImageURL);
        } else if (const auto* video = dynamic_cast<const CaptureOneVideoVersionDefinition*>(&object)) {
            if (auto path = video->masterPath())
                c._asset = assetOver(*path);
        } else if (!dynamic_cast<const CaptureOneVersionDefinition*>(&object)) {
            return std::nullopt;
        }
        return loaded(std::move(c));
    }
    if (auto iview = metadataOf<IVPhotoMetadata>(object)) {
        c.source = MetaContainerSource::iViewMediaParsedEntity;
        c._ivcPhotoMetadata = std::move(iview);
        // The iView records always name the file they were parsed from.
        c._imageUrl = imageURL(object.masterPath(), true);
        return loaded(std::move(c));
    }
    if (metadataOf<FinderPhotoMetadata>(object)) {
        auto path = object.masterPath();
        if (!path)
            return std::nullopt;
        return loaded(MetaContainer(*path));
    }
    return std::nullopt;
}

} // namespace CatalogKit
