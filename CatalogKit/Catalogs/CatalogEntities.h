#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/Organizable.h"
#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/Utils/EXIFEnumerations.h"
#include "CatalogKit/Utils/ImageType.h"
#include "Platform/Foundation/Date.h"
#include "TavikRawKit/CCT.h"

namespace CatalogKit {

class ImageAdjustmentStack; // the adjustment model's stack of a version's edits
struct EXIF;
struct IPTC;
struct VideoMetadata;

// Summary records a reader reports about a catalog.
struct CatalogReadingProgress {
    std::optional<std::string> message;
    std::optional<double> progress;
    friend bool operator==(const CatalogReadingProgress&, const CatalogReadingProgress&) = default;
};

struct CatalogCloudUsage {
    bool isActive = false;
    std::int64_t mastersToDownload = 0;
    std::int64_t mastersOnDisk = 0;
    std::int64_t sizeOfMastersToDownload = 0;
    friend bool operator==(const CatalogCloudUsage&, const CatalogCloudUsage&) = default;
};

struct CatalogPhotoCount {
    std::int64_t rawMasterCount = 0;
    std::int64_t jpegMasterCount = 0;
    std::int64_t otherMasterCount = 0;
    std::int64_t dualFormatMasterCount = 0;
    std::int64_t versionCount = 0;

    std::int64_t masterCount() const { return rawMasterCount + jpegMasterCount + otherMasterCount; }
    std::int64_t uniqueMasterCount() const { return masterCount() - dualFormatMasterCount; }
    // "masterCount", "versionCount", "rawMasterCount", ... in that order.
    std::vector<std::pair<std::string, std::int64_t>> dictionary() const;
    friend bool operator==(const CatalogPhotoCount&, const CatalogPhotoCount&) = default;
};

struct CatalogVideoCount {
    std::int64_t supportedVideoCount = 0;
    std::int64_t unsupportedVideoCount = 0;
    std::int64_t otherVideoCount = 0;
    std::int64_t versionCount = 0;

    std::int64_t masterVideoCount() const { return supportedVideoCount + unsupportedVideoCount + otherVideoCount; }
    std::vector<std::pair<std::string, std::int64_t>> dictionary() const;
    friend bool operator==(const CatalogVideoCount&, const CatalogVideoCount&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Descriptive metadata of an item.
class PhotoMetadata {
public:
    virtual ~PhotoMetadata() = default;
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> caption() const { return std::nullopt; }
    virtual std::optional<std::string> rights() const { return std::nullopt; }
    virtual std::optional<std::string> creator() const { return std::nullopt; }
    virtual std::optional<std::string> usageTerms() const { return std::nullopt; }
    virtual std::optional<int> rating() const { return std::nullopt; }
    virtual std::optional<bool> favorite() const { return std::nullopt; }
    virtual std::string description() const { return "PhotoMetadata"; }

    // "Unrated" text without rating, empty below 1, else that many "✪".
    std::string starRating() const;
};

// Metadata with the EXIF, IPTC and video groups of an item.
class PhotoFullMetadata : public PhotoMetadata {
public:
    virtual std::shared_ptr<const EXIF> exif() const { return nullptr; }
    virtual std::shared_ptr<const IPTC> iptc() const { return nullptr; }
    virtual std::shared_ptr<const VideoMetadata> video() const { return nullptr; }
};

class HasPhotoFullMetadata {
public:
    virtual ~HasPhotoFullMetadata() = default;
    // The full metadata read from the item's file or sidecar.
    virtual std::shared_ptr<const PhotoFullMetadata> fsMetadata() const = 0;
};

// A definition whose catalog tracks its edits and metadata synchronisation.
class Editable {
public:
    virtual ~Editable() = default;
    virtual std::optional<Platform::Date> lastEditedDate() const = 0;
    virtual std::optional<Platform::Date> lastMetadataSyncDate() const = 0;
    virtual std::optional<std::int64_t> changeTag() const = 0;
};

// Photo metadata of an item published on a social network.
class SocialMetadata {
public:
    virtual ~SocialMetadata() = default;
    virtual std::optional<std::int64_t> likesCount() const = 0;
    virtual std::optional<std::int64_t> commentsCount() const = 0;
    virtual std::optional<std::string> permalink() const = 0;
};

// Any object of a catalog with an identity.
class CatalogObject {
public:
    virtual ~CatalogObject() = default;
    virtual std::string uuid() const = 0;
    virtual std::string description() const { return uuid(); }
};

// Any media item, master or version, photo or video.
class PhotoDefinition : public virtual CatalogObject {
public:
    virtual std::shared_ptr<const PhotoMetadata> metadata() const { return nullptr; }
    virtual std::string digest() const { return uuid(); }
    virtual std::optional<std::string> masterPath() const = 0;
    virtual std::string debugDescription() const { return description(); }
};

// The catalog-side facts of a master.
class MasterCatalogObject {
public:
    virtual ~MasterCatalogObject() = default;
    virtual std::optional<std::string> fileName() const = 0;
    virtual std::optional<Platform::Date> captureDate() const { return std::nullopt; }
    virtual std::optional<int> captureDateOffset() const { return std::nullopt; }
    virtual std::optional<std::string> captureDateTimeZoneIdentifier() const { return std::nullopt; }
    virtual std::optional<std::string> importUuid() const { return std::nullopt; }
    virtual std::optional<std::string> projectName() const { return std::nullopt; }
};

// A master media file, photo or video.
class MasterMediaDefinition : public MasterCatalogObject, public PhotoDefinition {
public:
    // Defaults to the last component of the master path.
    std::optional<std::string> fileName() const override;
    virtual std::optional<std::string> originalFileName() const { return std::nullopt; }
    virtual bool fileIsReference() const { return true; }
    virtual std::optional<std::uint64_t> fileSize() const { return std::nullopt; }
    virtual std::optional<double> fileWidth() const { return std::nullopt; }
    virtual std::optional<double> fileHeight() const { return std::nullopt; }
    virtual std::optional<double> orientedWidth() const { return std::nullopt; }
    virtual std::optional<double> orientedHeight() const { return std::nullopt; }
    virtual std::optional<double> aspectRatio() const { return std::nullopt; }
    virtual std::optional<int> rotation() const { return std::nullopt; }
    // From the rotation: 90 RightTop, 180 BottomRight, 270 LeftBottom, else TopLeft.
    virtual EXIFOrientation orientation() const;

    std::optional<Size> orientedSize() const;
    // The oriented size, else the file's image properties, else the image file.
    std::optional<Size> resolvedOrientedSize() const;
    std::optional<double> resolvedOrientedWidth() const;
    std::optional<double> resolvedOrientedHeight() const;
    bool lacksGeometry() const;
    int quarterTurns() const;
    int orientationQuarterTurns() const;
    int rotationFromOrientation() const;
};

class MasterDefinition : public MasterMediaDefinition {
public:
    virtual std::optional<std::string> thumbnailPath() const { return std::nullopt; }
    virtual std::optional<std::string> miniThumbnailPath() const { return std::nullopt; }
    virtual std::optional<std::string> previewPath() const { return std::nullopt; }
    virtual bool isTrulyRaw() const { return false; }
    virtual ImageType fileFormat() const { return ImageType::Unknown; }
    virtual std::optional<std::string> colorSpaceName() const { return std::nullopt; }
    virtual std::optional<std::string> copyright() const { return std::nullopt; }
    virtual std::optional<std::string> caption() const { return std::nullopt; }
    // The as-shot colour temperature and tint, when the reader stored them.
    virtual std::optional<TavikRawKit::CCT> cct() const { return std::nullopt; }

    // The as-shot colour temperature of a RAW master, read from its file.
    std::optional<TavikRawKit::CCT> computeCCT() const;
    // The RAW file's channel multipliers at the master's temperature and tint, with 1 appended.
    std::optional<std::array<double, 4>> rawChannelMultipliers() const;
    // "<format> (<w> x <h>px)", or the format alone without both sizes.
    std::string formatDescription() const;
    // The modification date of the first existing XMP sidecar candidate.
    std::optional<Platform::Date> xmpSidecarModificationDate() const;
    // The first of the mini thumbnail, thumbnail and preview whose image
    // reaches the size class's minimum larger side, with its path.
    std::optional<std::string> bestThumbnail(int sizeClass) const;
};

using MasterDefinitionPtr = std::shared_ptr<const MasterDefinition>;

// A photo master that reads its own file's image properties (the property
// map of the image file, as JSON).
class HasMasterFileProperties : public MasterDefinition {
public:
    virtual std::optional<nlohmann::json> masterIOProperties() const = 0;
    virtual void loadMasterFileProperties() = 0;
    // Stores computeCCT() as the master's cct.
    virtual void loadCCT() = 0;
};
using MasterMediaDefinitionPtr = std::shared_ptr<const MasterMediaDefinition>;

// The minimum larger side of a thumbnail size class 0-7.
int minimumSize(int sizeClass);

class VideoMasterDefinition : public MasterMediaDefinition {
public:
    virtual std::optional<std::string> name() const { return std::nullopt; }
    virtual std::optional<std::string> videoPath() const { return std::nullopt; }
    virtual std::optional<std::string> videoPreviewPath() const { return std::nullopt; }
    virtual std::string videoFormat() const { return "Unknown"; }
    virtual std::optional<bool> isSupportedFormat() const { return std::nullopt; }
    virtual std::optional<double> duration() const { return std::nullopt; }

    double playableDuration() const;
};

using VideoMasterDefinitionPtr = std::shared_ptr<const VideoMasterDefinition>;

// A video master that reads its own file's properties.
class HasVideoMasterFileProperties : public VideoMasterDefinition {
public:
    virtual void loadVideoFileProperties() = 0;
};

class HasFlags {
public:
    virtual ~HasFlags() = default;
    virtual PhotoStatusFlag flagStatus() const { return PhotoStatusFlag::none; }
    virtual PhotoColorTag colorTag() const { return PhotoColorTag::clear; }
};

class VersionMediaDefinition : public HasFlags, public PhotoDefinition {
public:
    virtual std::string masterUuid() const = 0;
    virtual bool isMasterVersion() const { return false; }
    virtual std::optional<Platform::Date> captureDate() const { return std::nullopt; }
    virtual std::optional<int> captureDateOffset() const { return std::nullopt; }
    virtual std::optional<std::string> captureDateTimeZoneIdentifier() const { return std::nullopt; }
    virtual std::optional<std::string> versionName() const { return std::nullopt; }
    virtual int versionNumber() const { return 0; }
    virtual std::optional<std::string> caption() const { return std::nullopt; }
    virtual std::optional<std::string> copyright() const { return std::nullopt; }
    virtual std::optional<std::string> thumbnailPath() const { return std::nullopt; }
    virtual std::optional<std::string> miniThumbnailPath() const { return std::nullopt; }
    virtual std::optional<std::string> previewPath() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> thumbnailRef() const;
    virtual std::optional<std::filesystem::path> previewRef() const;
    virtual std::optional<double> masterFileWidth() const { return std::nullopt; }
    virtual std::optional<double> masterFileHeight() const { return std::nullopt; }
    virtual std::optional<double> masterPixelWidth() const { return std::nullopt; }
    virtual std::optional<double> masterPixelHeight() const { return std::nullopt; }
    virtual std::optional<double> masterAspectRatio() const { return std::nullopt; }
    virtual std::optional<double> pixelWidth() const { return std::nullopt; }
    virtual std::optional<double> pixelHeight() const { return std::nullopt; }
    virtual std::optional<int> rotation() const { return std::nullopt; }
    virtual std::optional<double> aspectRatio() const { return std::nullopt; }
    virtual std::optional<Platform::Date> lastEditedDate() const { return std::nullopt; }

    int quarterTurns() const;
};

class VersionDefinition : public VersionMediaDefinition {
public:
    virtual bool hasRawMaster() const { return false; }
    virtual std::optional<EXIFOrientation> masterOrientation() const { return std::nullopt; }
    virtual std::shared_ptr<const ImageAdjustmentStack> imageAdjustments() const { return nullptr; }
    virtual void clearImageAdjustments() {}
    virtual std::optional<std::string> fullSizePreviewPath() const { return std::nullopt; }
    virtual std::optional<std::string> pyramidPreviewPath() const { return std::nullopt; }
    virtual std::optional<std::string> pyramidColorProfile() const { return std::nullopt; }

    std::optional<int> masterRotation() const;
    std::optional<Size> pixelSize() const;
    std::optional<Size> masterPixelSize() const;
    std::optional<Size> masterFileSize() const;
    std::optional<double> maxPixelDimension() const;
    // The master file (pixel) size turned by an enabled straighten adjustment.
    std::optional<Size> straightenedMasterFileSize() const;
    std::optional<Size> straightenedMasterPixelSize() const;
    // The edit state of a version whose own adjustments a writer does not convert.
    std::shared_ptr<ImageAdjustmentStack> adjustmentStackForConversion(bool copyingGeometry) const;
};

using VersionDefinitionPtr = std::shared_ptr<const VersionDefinition>;

class VideoVersionDefinition : public VersionMediaDefinition {};
using VideoVersionDefinitionPtr = std::shared_ptr<const VideoVersionDefinition>;

class ImportDefinition {
public:
    virtual ~ImportDefinition() = default;
    virtual std::string uuid() const = 0;
    virtual std::optional<Platform::Date> importDate() const { return std::nullopt; }
};

class FileVolume : public virtual CatalogObject {
public:
    virtual bool isOnline() const = 0;
    virtual std::filesystem::path baseURL() const = 0;
    // The name of the volume that holds the base URL.
    std::optional<std::string> volumeName() const;
};

using FileVolumePtr = std::shared_ptr<const FileVolume>;

class AlbumDefinition : public virtual CatalogObject, public Organizable {
public:
    std::string uuid() const override = 0;
    std::string description() const override { return name(); }
    virtual std::set<std::string> versionsUuids() const = 0;
};
class EventDefinition : public AlbumDefinition {};
class VideoAppBinDefinition : public AlbumDefinition {};

class AlbumSetDefinition : public virtual CatalogObject {
public:
    virtual std::string name() const = 0;
};

class SmartAlbumDefinition : public virtual CatalogObject, public Organizable {
public:
    std::string uuid() const override = 0;
    std::string description() const override { return name(); }
    virtual std::string queryString() const = 0;
};

class ProjectDefinition : public virtual CatalogObject, public Organizable {
public:
    std::string uuid() const override = 0;
    std::string description() const override { return name(); }
};

class OrganizationFolder : public virtual CatalogObject, public Organizable {
public:
    std::string uuid() const override = 0;
    std::string description() const override { return name(); }
};

class OrganizationFolderWithVersions : public OrganizationFolder {
public:
    virtual std::set<std::string> versionsUuids() const = 0;
};

class StackDefinition : public virtual CatalogObject {
public:
    virtual std::vector<std::string> versionUuids() const = 0;
    virtual bool isExpanded() const { return false; }
    virtual std::optional<std::any> scope() const { return std::nullopt; }
};

using AlbumDefinitionPtr = std::shared_ptr<const AlbumDefinition>;
using ProjectDefinitionPtr = std::shared_ptr<const ProjectDefinition>;
using OrganizationFolderPtr = std::shared_ptr<const OrganizationFolder>;
using StackDefinitionPtr = std::shared_ptr<const StackDefinition>;

class FaceDefinition : public virtual CatalogObject {
public:
    virtual std::string name() const = 0;
    virtual std::optional<std::string> fullName() const { return std::nullopt; }
    virtual std::optional<std::string> email() const { return std::nullopt; }
    virtual std::optional<std::map<std::string, std::any>> additionalMetadata() const { return std::nullopt; }
};

class DetectedFace : public virtual CatalogObject {
public:
    virtual std::string faceUuid() const = 0;
    virtual Rect rect() const = 0;
    virtual std::optional<double> confidence() const { return std::nullopt; }
    virtual int rotation() const { return 0; }
};
class DetectedFaceInMaster : public DetectedFace {
public:
    virtual std::string masterId() const = 0;
};
class DetectedFaceInVersion : public DetectedFace {
public:
    virtual std::string versionId() const = 0;
};

using FaceDefinitionPtr = std::shared_ptr<const FaceDefinition>;
using DetectedFacePtr = std::shared_ptr<const DetectedFace>;

class MasterWithAlternate : public MasterDefinition {
public:
    virtual std::optional<std::string> alternateMasterUuid() const = 0;
};

// A key of a catalog writer's index of created objects.
class CatalogEntityKey {
public:
    virtual ~CatalogEntityKey() = default;
    virtual std::string key() const = 0;
};

// The sidecar paths to try for a media file: IMG_1.xmp, then IMG_1.CR2.xmp.
std::vector<std::string> xmpSidecarCandidates(const std::string& path);
std::optional<Platform::Date> fileModificationDate(const std::string& path);
// The path without its last extension ("/a/IMG_1" for "/a/IMG_1.CR2").
std::string deletingPathExtension(const std::string& path);
// The text after the last dot of the last component, empty without one.
std::string pathExtension(const std::string& path);
std::string lastPathComponent(const std::string& path);

void to_json(nlohmann::json& j, const CatalogPhotoCount& count);
void to_json(nlohmann::json& j, const CatalogVideoCount& count);

} // namespace CatalogKit
