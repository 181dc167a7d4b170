/*
 * Builds one version of an image from its master record, a sidecar version and previews, then
 * derives orientation, pixel size and render signature from the result. The full make() starts
 * from the bare-file version, adds the sidecar's facts, takes the previews and finally runs
 * update(). That order matters: takePreviews() looks at the parsed sidecar metadata, and update()
 * merges it over a fresh copy of the file's metadata. Sizes are worked out on request from the
 * merged metadata, the adjustments and the preview size. FinderVersionItem passes these answers on
 * to the catalog model.
 */
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionDefinition.h"

#include <algorithm>
#include <cmath>

#include "CatalogKit/Catalogs/FileSystem/FSItemDefaults.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderMetadataView.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/MasterXmp.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarAdjustmentStacks.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "Core/ImageUtilities/ImageUtilities.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

namespace {

// These four orientations exchange width and height. An absent orientation equals none of them and
// gives false.
bool isQuarterTurnOrientation(std::optional<EXIFOrientation> o) {
    return o == EXIFOrientation::LeftTop || o == EXIFOrientation::RightTop || o == EXIFOrientation::RightBottom ||
           o == EXIFOrientation::LeftBottom;
}

// The orientation inside the EXIF wins over the separate _orientation, which is used only when the
// EXIF has none. rotation() and isQuarterTurn() both go through here, so they agree on the turn.
std::optional<EXIFOrientation> effectiveOrientation(const std::optional<FinderPhotoMetadata>& metadata) {
    if (!metadata)
        return std::nullopt;
    if (metadata->_exif && metadata->_exif->image.orientation)
        return metadata->_exif->image.orientation;
    return metadata->_orientation;
}

// A higher rank is consulted earlier by takePreviews() when it looks for the pixel size. Unlisted
// qualities rank 0 and come last.
int qualityRank(PreviewQuality quality) {
    switch (quality) {
    case PreviewQuality::embedded: return 5;
    case PreviewQuality::fullSize: return 4;
    case PreviewQuality::largeSize: return 3;
    case PreviewQuality::smallSize: return 2;
    case PreviewQuality::miniSize: return 1;
    default: return 0;
    }
}

std::string lowered(std::string text) {
    // Taking the character as unsigned char matters because std::tolower is undefined for negative
    // values, which bytes outside ASCII can have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length test must come first, since the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// The dates and change tag are copied here and not in update(), so a later update() leaves them as
// they were. A master without a change tag gives 0.
FinderVersionDefinition FinderVersionDefinition::make(const FinderMasterDefinition& master) {
    FinderVersionDefinition version;
    version.uuid = master.uuid;
    version.masterUuid = master.uuid;
    version.nodeUuid = master.nodeUuid;
    version.url = master.url;
    version.lastEditedDate = master.lastEditedDate;
    version.lastMetadataSyncDate = master.lastMetadataSyncDate;
    version.changeTag = master.changeTag.value_or(0);
    version.update(master);
    return version;
}

FinderVersionDefinition FinderVersionDefinition::make(const FinderMasterDefinition& master,
                                                      const std::optional<SideCarVersion>& sideCarVersion,
                                                      const std::optional<std::vector<VersionPreview>>& previews) {
    auto version = make(master);
    const bool rawMaster = ImageTypes::isRawFile(master.url.string());
    // Without a usable sidecar the given previews are ignored and the bare-file version is
    // returned. A raw master then gets no full-size preview path.
    if (!sideCarVersion || !sideCarVersion->sideCarDef) {
        if (!rawMaster)
            version.fullSizePreviewPath = master.url.string();
        return version;
    }
    const auto& d = *sideCarVersion->sideCarDef;
    // A sidecar version without its own uuid keeps the master's uuid and the default
    // isMasterVersion of true.
    if (sideCarVersion->uuid) {
        version.uuid = *sideCarVersion->uuid;
        version.isMasterVersion = d.isMasterVersion(*sideCarVersion);
    }
    version.sideCarType = d.sideCarType();
    version.sideCarPath = d.fullPath();
    version.lastEditedDate = d.lastEditDate(*sideCarVersion);
    if (d.isMasterVersion(*sideCarVersion))
        if (const auto* withXmp = dynamic_cast<const HasMasterXmp*>(&d); withXmp && withXmp->masterXmp()) {
            // An absent date is replaced by the smallest possible one, so the XMP date wins in
            // that case; otherwise the later of the two is kept.
            const auto current = version.lastMetadataSyncDate.value_or(Platform::Date::min());
            version.lastMetadataSyncDate = std::max(current, withXmp->masterXmp()->modificationDate);
        }
    // Must be set before takePreviews(), which reads its orientation, and before the closing
    // update(), which merges it.
    version.parsedSideCarMetaData = FinderPhotoMetadatas::fromSideCarVersion(*sideCarVersion);
    version.imageAdjustments = d.imageAdjustmentStack(*sideCarVersion);
    version.zelmoAnalysis = CatalogKit::zelmoAnalysis(*sideCarVersion);
    // The untouched file can serve as the full-size preview only while the adjustments leave its
    // geometry alone; having no adjustments counts as that.
    const bool keepsGeometry = !version.imageAdjustments || !changesGeometry(*version.imageAdjustments);
    if (!rawMaster && keepsGeometry)
        version.fullSizePreviewPath = master.url.string();
    if (previews) {
        // Can replace the full-size path chosen just above with that of a full-size preview.
        version.takePreviews(*previews);
        const auto height = version.pixelHeight();
        catalogKitLogger()->debug(
            "[VersionPreview] Create version with previews for master:{} - FullSize={} & StandardSize={} "
            "pixelWidth:{} pixelHeight:{}",
            master.uuid, version.fullSizePreviewPath.value_or(">>No fullsize path!<<"),
            version.previewPath.value_or(">>No preview path!<<"), version.pixelWidth().value_or(0.0),
            height ? std::to_string(*height) : std::string("nil"));
    }
    // Last resort, and the only place in this function where a raw master's own path can become
    // the full-size preview: nothing else was found and the geometry is unchanged.
    if (!version.fullSizePreviewPath && !version.previewPath && keepsGeometry)
        version.fullSizePreviewPath = master.url.string();
    // The bare-file make() already ran update() once, but before the sidecar metadata existed.
    // This second run does the merge and settles the colour tag and flag.
    version.update(master);
    catalogKitLogger()->debug("[Init FinderVersionDefinition] Create version for master:{}", master.uuid);
    return version;
}

// Files each preview's path under its quality and takes the pixel size from the best-ranked
// preview that yields one. If a fullSize preview has no size and a largeSize one says 2048 by
// 1365, the result is 2048 by 1365.
void FinderVersionDefinition::takePreviews(const std::vector<VersionPreview>& given) {
    auto previews = given;
    // The stable sort keeps the given order within one quality, so for duplicates the last path is
    // stored while the first known size is used.
    std::stable_sort(previews.begin(), previews.end(), [](const VersionPreview& a, const VersionPreview& b) {
        return qualityRank(a.quality) > qualityRank(b.quality);
    });
    for (const auto& preview : previews) {
        switch (preview.quality) {
        case PreviewQuality::miniSize: miniThumbnailPath = preview.path; break;
        case PreviewQuality::smallSize: thumbnailPath = preview.path; break;
        case PreviewQuality::largeSize: previewPath = preview.path; break;
        case PreviewQuality::fullSize: fullSizePreviewPath = preview.path; break;
        default: break;
        }
        // The loop goes on after the size is known because the remaining previews still have paths
        // to store.
        if (pixelPreviewSize)
            continue;
        std::optional<std::pair<double, double>> size;
        // Stated dimensions avoid opening the image. Otherwise the file is measured, and the
        // in-memory data is tried only when there is no path, not when measuring the path fails.
        if (preview._width && preview._height) {
            size = std::make_pair(*preview._width, *preview._height);
        } else if (preview.path) {
            if (auto measured = Core::ImageUtilities::orientedPixelSize(std::filesystem::path(*preview.path)))
                size = std::make_pair(measured->width, measured->height);
        } else if (preview.data) {
            if (auto measured = Core::ImageUtilities::orientedPixelSize(*preview.data))
                size = std::make_pair(measured->width, measured->height);
        }
        if (!size)
            continue;
        // For paths with this ending, in either case, a quarter turn recorded by the sidecar swaps
        // the sides: 6000 by 4000 becomes 4000 by 6000.
        const bool turned = preview.path && endsWith(lowered(*preview.path), "opentry") && parsedSideCarMetaData &&
                            parsedSideCarMetaData->_exif &&
                            isQuarterTurnOrientation(parsedSideCarMetaData->_exif->image.orientation);
        pixelPreviewSize = turned ? std::make_pair(size->second, size->first) : *size;
    }
}

// Takes over the master's current facts and reapplies the sidecar on top. fsMetadata is copied
// afresh before the merge, so repeated calls do not pile one merge on another.
void FinderVersionDefinition::update(const FinderMasterDefinition& master) {
    masterUuid = master.uuid;
    nodeUuid = master.nodeUuid;
    masterContentModificationDate = master.lastEditedDate;
    masterFileSize = master.fileSize;
    fsMetadata = master.fsMetadata;
    signature = master.signature;
    if (parsedSideCarMetaData && fsMetadata) {
        FinderPhotoMetadatas::merge(*fsMetadata, *parsedSideCarMetaData);
        // An orientation change in the merged metadata needs a stack of its own only when the
        // sidecar supplied no adjustments. Once created, it is kept by later updates.
        if (fsMetadata->changeOrientation && !imageAdjustments)
            imageAdjustments = std::make_shared<XmpImageAdjustmentStack>(fsMetadata->_orientation, url.string());
    }
    // The sidecar's tag comes first, then the one in the metadata, then clear. The flag below
    // follows the same order.
    if (parsedSideCarMetaData && parsedSideCarMetaData->colorTag)
        colorTag = *parsedSideCarMetaData->colorTag;
    else if (fsMetadata && fsMetadata->colorTag)
        colorTag = *fsMetadata->colorTag;
    else
        colorTag = PhotoColorTag::clear;
    if (parsedSideCarMetaData && parsedSideCarMetaData->flag)
        flagStatus = *parsedSideCarMetaData->flag;
    else if (fsMetadata && fsMetadata->flag)
        flagStatus = *fsMetadata->flag;
    else
        flagStatus = PhotoStatusFlag::none;
}

std::optional<std::string> FinderVersionDefinition::renderSignature() const {
    if (!masterContentModificationDate || !masterFileSize)
        return std::nullopt;
    const auto since = std::chrono::duration<double>(masterContentModificationDate->time_since_epoch()).count();
    // Flooring drops the fraction and also rounds dates before 1970 downwards. A file of 2048
    // bytes changed at second 100.9 gives "100:2048".
    return std::to_string(static_cast<std::int64_t>(std::floor(since))) + ":" + std::to_string(*masterFileSize);
}

std::optional<int> FinderVersionDefinition::rotation() const {
    if (!fsMetadata)
        return std::nullopt;
    return FSPhotoDefaults::rotation(effectiveOrientation(fsMetadata));
}

bool FinderVersionDefinition::isQuarterTurn() const { return isQuarterTurnOrientation(effectiveOrientation(fsMetadata)); }

std::optional<double> FinderVersionDefinition::masterPixelWidth() const {
    if (!fsMetadata || !fsMetadata->_exif)
        return std::nullopt;
    const auto& image = fsMetadata->_exif->image;
    // The stored sides are exchanged for a quarter turn: an image stored as 6000 by 4000 with
    // RightTop has a master width of 4000.
    const auto value = isQuarterTurn() ? image.pixelHeight : image.pixelWidth;
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

std::optional<double> FinderVersionDefinition::masterPixelHeight() const {
    if (!fsMetadata || !fsMetadata->_exif)
        return std::nullopt;
    const auto& image = fsMetadata->_exif->image;
    const auto value = isQuarterTurn() ? image.pixelWidth : image.pixelHeight;
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

// A crop takes precedence over the preview size, which takes precedence over the master size. The
// crop's sides are fractions in the unturned frame, so a quarter turn uses its height for the
// width. With a crop 0.5 wide and 0.8 high on a turned 6000 by 4000 image, the width is 0.8 * 4000
// = 3200 and the height 0.5 * 6000 = 3000. An unknown master side gives 0 under a crop.
std::optional<double> FinderVersionDefinition::pixelWidth() const {
    if (imageAdjustments)
        if (auto crop = imageAdjustments->normalizedCropRect())
            return (isQuarterTurn() ? crop->size.height : crop->size.width) * masterPixelWidth().value_or(0);
    if (pixelPreviewSize)
        return pixelPreviewSize->first;
    return masterPixelWidth();
}

std::optional<double> FinderVersionDefinition::pixelHeight() const {
    if (imageAdjustments)
        if (auto crop = imageAdjustments->normalizedCropRect())
            return (isQuarterTurn() ? crop->size.width : crop->size.height) * masterPixelHeight().value_or(0);
    if (pixelPreviewSize)
        return pixelPreviewSize->second;
    return masterPixelHeight();
}

std::optional<double> FinderVersionDefinition::aspectRatio() const {
    const auto w = pixelWidth();
    const auto h = pixelHeight();
    // A height of 0 is possible when a crop meets an unknown master height, so it is ruled out
    // before dividing.
    if (!w || !h || *h == 0)
        return std::nullopt;
    return *w / *h;
}

double FinderVersionDefinition::masterAspectRatio() const {
    const auto w = pixelWidth();
    const auto h = pixelHeight();
    if (!w || !h || *h <= 0)
        return 0;
    return *w / *h;
}

std::string FinderVersionItem::digest() const { return FSPhotoDefaults::versionSignature(record_.uuid); }

std::shared_ptr<const PhotoMetadata> FinderVersionItem::metadata() const {
    return sharedMetadata(record_.fsMetadata);
}

std::shared_ptr<const PhotoFullMetadata> FinderVersionItem::fsMetadata() const {
    return sharedMetadata(record_.fsMetadata);
}

std::optional<Platform::Date> FinderVersionItem::captureDate() const {
    // The helper returns date and offset as a pair; captureDateOffset() below takes the other
    // half, so both come from the same rule.
    return FSPhotoDefaults::versionCaptureDate(metadataView(record_.fsMetadata)).first;
}

std::optional<int> FinderVersionItem::captureDateOffset() const {
    auto offset = FSPhotoDefaults::versionCaptureDate(metadataView(record_.fsMetadata)).second;
    return offset ? std::optional<int>(static_cast<int>(*offset)) : std::nullopt;
}

std::optional<std::string> FinderVersionItem::captureDateTimeZoneIdentifier() const {
    return FSPhotoDefaults::versionCaptureDateTimeZoneIdentifier(metadataView(record_.fsMetadata));
}

std::optional<std::string> FinderVersionItem::caption() const {
    return record_.fsMetadata ? record_.fsMetadata->_caption : std::nullopt;
}

std::optional<std::string> FinderVersionItem::copyright() const {
    return record_.fsMetadata ? record_.fsMetadata->_rights : std::nullopt;
}

std::optional<double> FinderVersionItem::masterFileWidth() const {
    return FSPhotoDefaults::fileSize(metadataView(record_.fsMetadata)).first;
}

std::optional<double> FinderVersionItem::masterFileHeight() const {
    return FSPhotoDefaults::fileSize(metadataView(record_.fsMetadata)).second;
}

std::optional<EXIFOrientation> FinderVersionItem::masterOrientation() const {
    // Reads only _orientation, whereas rotation() prefers the orientation inside the EXIF.
    return record_.fsMetadata ? record_.fsMetadata->_orientation : std::nullopt;
}

std::optional<RenderSignatureKind> FinderVersionItem::renderSignatureKind() const {
    // A kind is reported exactly when there is a signature, so callers can rely on the two being
    // present or absent together.
    if (!record_.renderSignature())
        return std::nullopt;
    return RenderSignatureKind::fileState;
}

} // namespace CatalogKit
