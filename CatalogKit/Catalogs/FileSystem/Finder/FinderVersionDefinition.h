/*
 * Declares the stored state of one image version and the item that presents it to the catalog
 * model. The two make() functions create the state, and update() refreshes the parts that come
 * from the master while keeping the sidecar's own. Pixel sizes, rotation and render signature are
 * not stored but calculated from the fields at each call, so changing a field changes them at
 * once. The item holds its own copy of the record, so later changes to the original do not reach
 * it.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ZelmoAnalysis.h"
#include "CatalogKit/Catalogs/VersionPreviews.h"

namespace CatalogKit {

// One rendering of an image of a folder catalog: the bare file, or the file
// as one sidecar version describes it. A plain value; copies share only the
// immutable adjustment stack.
struct FinderVersionDefinition {
    // The master's uuid, unless the sidecar version brings its own.
    std::string uuid;
    std::string masterUuid;
    std::string nodeUuid;
    std::filesystem::path url;
    std::optional<std::string> signature;
    // The master's metadata with the sidecar's values merged over it. update() rebuilds it, so
    // direct edits are lost at the next call.
    std::optional<FinderPhotoMetadata> fsMetadata;
    PhotoStatusFlag flagStatus = PhotoStatusFlag::none;
    PhotoColorTag colorTag = PhotoColorTag::clear;
    // Taken from the sidecar when there is one, otherwise the file's modification date. Compare
    // masterContentModificationDate, which stays with the file in both cases.
    std::optional<Platform::Date> lastEditedDate;
    bool hasRawMaster = false;
    // Null when the version has no adjustments. The pointee is const because several copies of the
    // record may hold it.
    std::shared_ptr<const ImageAdjustmentStack> imageAdjustments;
    // For a master version whose sidecar has a master XMP, this is the later of the master's date
    // and the XMP's.
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;
    // Stays absent for a bare-file version, as does sideCarPath.
    std::optional<SideCarType> sideCarType;
    std::optional<std::string> thumbnailPath;
    std::optional<std::string> miniThumbnailPath;
    std::optional<std::string> sideCarPath;
    std::optional<std::string> previewPath;
    // May name the image file itself when no separate full-size preview exists and the adjustments
    // keep its geometry.
    std::optional<std::string> fullSizePreviewPath;
    bool isMasterVersion = true;
    // Width first, then height, already swapped where the preview needed it. Used for the pixel
    // size only when there is no crop.
    std::optional<std::pair<double, double>> pixelPreviewSize;
    // This date and the size below are the two inputs of renderSignature(), and update() copies
    // both from the master.
    std::optional<Platform::Date> masterContentModificationDate;
    std::optional<std::uint64_t> masterFileSize;
    std::optional<ZelmoAnalysis> zelmoAnalysis;
    // Kept apart from the merged fsMetadata so that update() can merge it again over newly loaded
    // file metadata.
    std::optional<FinderPhotoMetadata> parsedSideCarMetaData;

    // The bare-file version.
    static FinderVersionDefinition make(const FinderMasterDefinition& master);
    // Without a sidecar version, or with one that has no definition, this gives the bare-file
    // version and does not use the previews.
    static FinderVersionDefinition make(const FinderMasterDefinition& master,
                                        const std::optional<SideCarVersion>& sideCarVersion,
                                        const std::optional<std::vector<VersionPreview>>& previews);
    // Leaves uuid, url, lastEditedDate, lastMetadataSyncDate, changeTag and the preview paths
    // untouched.
    void update(const FinderMasterDefinition& master);
    // Drops only this record's reference; other copies keep the stack. Preview paths and size
    // remain, and a later update() can create an orientation stack again if the merged metadata
    // calls for one.
    void removeImageAdjustments() { imageAdjustments.reset(); }

    // "<whole seconds since 1970>:<size>" while both master facts are known.
    std::optional<std::string> renderSignature() const;
    std::optional<int> rotation() const;
    bool isQuarterTurn() const;
    // The master sizes are given after orientation, so width and height are exchanged for a
    // quarter turn. Crop and previews play no part.
    std::optional<double> masterPixelWidth() const;
    std::optional<double> masterPixelHeight() const;
    std::optional<double> pixelWidth() const;
    std::optional<double> pixelHeight() const;
    // Absent when either side is unknown or the height is 0, whereas masterAspectRatio() reports 0
    // when it has no ratio.
    std::optional<double> aspectRatio() const;
    double masterAspectRatio() const;

private:
    // Expects parsedSideCarMetaData to be set already, and leaves a pixelPreviewSize that is
    // already known as it is.
    void takePreviews(const std::vector<VersionPreview>& previews);
};

// A version record as the catalog model sees it.
class FinderVersionItem : public VersionDefinition, public HasPhotoFullMetadata, public HasRenderSignature {
public:
    explicit FinderVersionItem(FinderVersionDefinition record) : record_(std::move(record)) {}
    // The reference is valid only as long as the item lives; copy the record to keep it longer.
    const FinderVersionDefinition& record() const { return record_; }

    std::string uuid() const override { return record_.uuid; }
    std::string description() const override { return "FSVersionDefinition " + record_.url.filename().string(); }
    std::optional<std::string> masterPath() const override { return record_.url.string(); }
    std::string digest() const override;
    std::shared_ptr<const PhotoMetadata> metadata() const override;
    std::shared_ptr<const PhotoFullMetadata> fsMetadata() const override;
    PhotoStatusFlag flagStatus() const override { return record_.flagStatus; }
    PhotoColorTag colorTag() const override { return record_.colorTag; }
    std::string masterUuid() const override { return record_.masterUuid; }
    bool isMasterVersion() const override { return record_.isMasterVersion; }
    std::optional<Platform::Date> captureDate() const override;
    std::optional<int> captureDateOffset() const override;
    std::optional<std::string> captureDateTimeZoneIdentifier() const override;
    // Versions have no name of their own here, so those of one image share its file name.
    std::optional<std::string> versionName() const override { return record_.url.filename().string(); }
    std::optional<std::string> caption() const override;
    std::optional<std::string> copyright() const override;
    std::optional<std::string> thumbnailPath() const override { return record_.thumbnailPath; }
    std::optional<std::string> miniThumbnailPath() const override { return record_.miniThumbnailPath; }
    std::optional<std::string> previewPath() const override { return record_.previewPath; }
    std::optional<double> masterFileWidth() const override;
    std::optional<double> masterFileHeight() const override;
    std::optional<double> masterPixelWidth() const override { return record_.masterPixelWidth(); }
    std::optional<double> masterPixelHeight() const override { return record_.masterPixelHeight(); }
    std::optional<double> masterAspectRatio() const override { return record_.masterAspectRatio(); }
    std::optional<double> pixelWidth() const override { return record_.pixelWidth(); }
    std::optional<double> pixelHeight() const override { return record_.pixelHeight(); }
    std::optional<int> rotation() const override { return record_.rotation(); }
    std::optional<double> aspectRatio() const override { return record_.aspectRatio(); }
    std::optional<Platform::Date> lastEditedDate() const override { return record_.lastEditedDate; }
    bool hasRawMaster() const override { return record_.hasRawMaster; }
    std::optional<EXIFOrientation> masterOrientation() const override;
    std::shared_ptr<const ImageAdjustmentStack> imageAdjustments() const override { return record_.imageAdjustments; }
    std::optional<std::string> fullSizePreviewPath() const override { return record_.fullSizePreviewPath; }
    std::optional<std::string> renderSignature() const override { return record_.renderSignature(); }
    std::optional<RenderSignatureKind> renderSignatureKind() const override;

private:
    FinderVersionDefinition record_;
};

} // namespace CatalogKit
