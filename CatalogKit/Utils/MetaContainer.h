#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/VideoMetadata.h"
#include "Core/ImageIO/ImageProperties.h"
#include "Platform/Foundation/Data.h"

namespace Core {
class ImageSource;
}

namespace CatalogKit {

struct CatalogKeyword;
class AVURLAsset;
class PhotoDefinition;
struct AperturePhotoMetadata;
struct ApplePhotosMetadata;
struct NewApplePhotosMetadata;
struct LightroomPhotoMetadata;
struct CaptureOnePhotoMetadata;
struct LuminarPhotoMetadata;
struct IVPhotoMetadata;

// The road that filled a container.
enum class MetaContainerSource : std::int64_t {
    Aperture = 0,
    ApplePhotos = 1,
    ApplePhotosNew = 2,
    Lightroom = 3,
    CaptureOne = 4,
    Luminar = 5,
    LightroomWithXMP = 6,
    LightroomWithImage = 7,
    XMP = 8,
    RawFile = 9,
    NonRawFile = 10,
    videoFile = 11,
    iViewMediaParsedEntity = 12,
    Unknown = -1,
};
namespace MetaContainerSources {
std::optional<MetaContainerSource> fromRawValue(std::int64_t rawValue);
std::string displayName(MetaContainerSource source);
} // namespace MetaContainerSources

// The metadata of one master, version or video as any catalog reader
// delivers it. A value: copies share only the catalog records and the asset.
// Loading is explicit (load()); reading a field never loads. Used by one
// thread at a time.
class MetaContainer {
public:
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> rights;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<std::int64_t> rating;
    std::optional<bool> favorite;
    std::optional<PhotoColorTag> colorTag;
    std::optional<IPTC> iptc;
    std::optional<EXIF> exif;
    std::optional<VideoMetadata> video;
    MetaContainerSource source = MetaContainerSource::Unknown;
    std::shared_ptr<AperturePhotoMetadata> _apertureData;
    std::shared_ptr<ApplePhotosMetadata> _applePhotosData;
    std::shared_ptr<NewApplePhotosMetadata> _newApplePhotosData;
    std::shared_ptr<LightroomPhotoMetadata> _lightroomData;
    std::shared_ptr<CaptureOnePhotoMetadata> _captureOneData;
    std::shared_ptr<LuminarPhotoMetadata> _luminarData;
    std::shared_ptr<IVPhotoMetadata> _ivcPhotoMetadata;
    // The keywords are handed unchanged to the catalog's IPTC builder.
    std::shared_ptr<const std::vector<CatalogKeyword>> _keywords;
    std::optional<std::vector<std::string>> _faces;
    std::optional<Platform::Data> _xmpData;
    std::optional<std::filesystem::path> _imageUrl;
    std::optional<std::filesystem::path> _realImageUrl;
    std::shared_ptr<AVURLAsset> _asset;
    std::optional<Core::ImageProperties> __imageProperties;
    std::optional<std::string> _typeIdentifier;
    std::string UNRATED_STRING = "Unrated";
    std::optional<EXIFOrientation> _orientation;

    MetaContainer() = default;
    explicit MetaContainer(std::shared_ptr<AVURLAsset> asset);
    explicit MetaContainer(const std::string& imageURL);
    // The loaded container of a catalog's master, version or video, chosen by
    // the kinds of its metadata and of the object; none when no kind fits.
    // Catalog writers pass withImageURL false: the container then reads no
    // master file (except for kinds whose records always name theirs).
    static std::optional<MetaContainer> make(const PhotoDefinition& catalogObject, bool withImageURL,
                                             std::shared_ptr<const std::vector<CatalogKeyword>> keywords,
                                             std::optional<std::vector<std::string>> faces);

    std::string debugDescription() const;
    // The file's image properties, read once and kept after a successful read.
    std::optional<Core::ImageProperties> _imageProperties();
    // The same, read from the file's source when the caller has opened it already.
    std::optional<Core::ImageProperties> _imageProperties(const Core::ImageSource& imageSource);

    // Fills the container by the road its inputs choose.
    void _load();
    void _initXMPDataFrom(const std::optional<std::string>& xmpPath);

    // The image-file roads.
    void _loadFromFile();
    void __loadFromImageFile(bool useXMP);
    void _fillMissingFromImageFile();
    // The exiv2 roads.
    void _loadExifWithExivKit();
    void _completeDatesWithExivKit();
    // The video road.
    void __loadFromAsset(const std::shared_ptr<AVURLAsset>& asset);
    std::optional<VideoMetadata> loadVideoMetadata(const std::optional<EXIF>& exif) const;

    // The file every read takes.
    std::optional<std::filesystem::path> fileURL() const { return _realImageUrl ? _realImageUrl : _imageUrl; }

private:
    void _loadFromEIP();
    void _loadFromPixelmatorDocument();
    void _loadCreationDateOnly();
    void _completeImageGeometry(const Core::ImageProperties& imageProperties, const nlohmann::json& tiffProperties,
                                const nlohmann::json& iptcProperties);
    void loadAperture();
    void loadApplePhotos();
    void loadNewApplePhotos();
    void loadLightroom();
    void loadCaptureOne();
    void loadLuminar();
    void loadXMP();
    void loadIView();
};

// The optional EXIF group that exiv2 reads from a file (in the metadata
// service, or in process while no service client exists).
std::optional<EXIF> buildExifWithExivKit(const std::optional<std::filesystem::path>& imageUrl);

} // namespace CatalogKit
