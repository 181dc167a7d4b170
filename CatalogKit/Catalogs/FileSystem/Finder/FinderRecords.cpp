/*
 * Fills an image file's record from disk and answers the catalog model's questions from the stored
 * record. loadFileProperties() is the step that reads the file, replacing metadata, size and
 * modification date together. The date, size and rotation getters work from what it stored, so
 * before it has run they see whatever metadata the record was built with, or none. Where a rule is
 * shared with other file-system catalogs, the getters pass a light view of the metadata to
 * FSPhotoDefaults instead of calculating here.
 */
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/FSItemDefaults.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderMetadataView.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "Core/ImageUtilities/ImageUtilities.h"

namespace CatalogKit {

// The view's exif member points into the argument and owns nothing, so the metadata must outlive
// the view and stay unmodified while it is read. The callers here pass a record's own member and
// use the view within the same expression.
std::optional<FSMetadataView> metadataView(const std::optional<FinderPhotoMetadata>& metadata) {
    if (!metadata)
        return std::nullopt;
    FSMetadataView view;
    view.caption = metadata->_caption;
    view.rights = metadata->_rights;
    view.orientation = metadata->_orientation;
    view.exif = metadata->_exif ? &*metadata->_exif : nullptr;
    return view;
}

void FinderMasterDefinition::loadFileProperties() {
    MetaContainer container(url.string());
    container._load();
    fsMetadata = FinderPhotoMetadatas::fromMetaContainer(std::move(container));
    const auto attributes = getFileAttributes(url);
    // A size that cannot be read is recorded as 0, not as absent. A version updated from this
    // record therefore has a size, and its render signature then depends only on the modification
    // date being known.
    fileSize = 0;
    if (auto size = attributes.find("NSFileSize"); size != attributes.end() && size->second.integer)
        fileSize = static_cast<std::uint64_t>(*size->second.integer);
    // Cleared first so that a date from an earlier load cannot survive when the attribute is now
    // missing.
    lastEditedDate.reset();
    if (auto date = attributes.find("NSFileModificationDate"); date != attributes.end())
        lastEditedDate = date->second.date;
    // A stored height of 0 counts as missing. fsMetadata was assigned above and can be
    // dereferenced without a test, but its _exif part may still be absent.
    if (fsMetadata->_exif && fsMetadata->_exif->image.pixelHeight.value_or(0) != 0)
        return;
    const auto size = Core::ImageUtilities::orientedPixelSize(url);
    if (!size)
        return;
    // The empty EXIF is created only once a measurement has succeeded, so a file that cannot be
    // measured keeps an absent _exif.
    if (!fsMetadata->_exif)
        fsMetadata->_exif = EXIF(std::nullopt, std::nullopt, std::nullopt);
    fsMetadata->_exif->image.pixelWidth = static_cast<std::int64_t>(size->width);
    fsMetadata->_exif->image.pixelHeight = static_cast<std::int64_t>(size->height);
}

// The calculation belongs to the item class, so a temporary item is built around a copy of this
// record and only the result is stored back. FinderMasterItem::loadCCT() arrives here through its
// own record.
void FinderMasterDefinition::computeCCT() { cct = FinderMasterItem(*this).computeCCT(); }

// Sidecars whose path matches no known kind are skipped, and several of one kind count once.
std::set<SideCarType> FinderMasterDefinition::sideCarTypes() const {
    std::set<SideCarType> types;
    for (const auto& sideCar : sideCars)
        if (auto type = SideCarTypes::ofPath(sideCar))
            types.insert(*type);
    return types;
}

std::optional<nlohmann::json> FinderMasterItem::masterIOProperties() const { return std::nullopt; }

// Derived from the uuid alone, so reloading the file's properties does not change it.
std::string FinderMasterItem::digest() const { return FSPhotoDefaults::masterSignature(record_.uuid); }

std::shared_ptr<const PhotoMetadata> FinderMasterItem::metadata() const {
    return sharedMetadata(record_.fsMetadata);
}

std::shared_ptr<const PhotoFullMetadata> FinderMasterItem::fsMetadata() const {
    return sharedMetadata(record_.fsMetadata);
}

std::optional<Platform::Date> FinderMasterItem::captureDate() const {
    if (!record_.fsMetadata || !record_.fsMetadata->_exif)
        return std::nullopt;
    return record_.fsMetadata->_exif->_captureDateLocal;
}

// Absent unless metadata, EXIF and the offset are all present; the last test relies on the first
// two having passed.
std::optional<int> FinderMasterItem::captureDateOffset() const {
    if (!record_.fsMetadata || !record_.fsMetadata->_exif || !record_.fsMetadata->_exif->_captureDateOffset)
        return std::nullopt;
    return static_cast<int>(*record_.fsMetadata->_exif->_captureDateOffset);
}

std::optional<std::string> FinderMasterItem::captureDateTimeZoneIdentifier() const {
    return FSPhotoDefaults::captureDateTimeZoneIdentifier(metadataView(record_.fsMetadata));
}

// Here fileSize means the pair of pixel dimensions, width first, and not the byte count that
// fileSize() returns.
std::optional<double> FinderMasterItem::fileWidth() const {
    return FSPhotoDefaults::fileSize(metadataView(record_.fsMetadata)).first;
}
std::optional<double> FinderMasterItem::fileHeight() const {
    return FSPhotoDefaults::fileSize(metadataView(record_.fsMetadata)).second;
}
std::optional<double> FinderMasterItem::orientedWidth() const {
    return FSPhotoDefaults::pixelSize(metadataView(record_.fsMetadata)).first;
}
std::optional<double> FinderMasterItem::orientedHeight() const {
    return FSPhotoDefaults::pixelSize(metadataView(record_.fsMetadata)).second;
}
// An unknown ratio comes out as 0, so the returned optional holds a value even without metadata.
std::optional<double> FinderMasterItem::aspectRatio() const {
    return FSPhotoDefaults::aspectRatio(FSPhotoDefaults::pixelSize(metadataView(record_.fsMetadata))).value_or(0);
}
std::optional<int> FinderMasterItem::rotation() const {
    return FSPhotoDefaults::masterRotation(metadataView(record_.fsMetadata));
}
// Reads the metadata's own _orientation, not the one inside its EXIF, and falls back to TopLeft
// when none is recorded.
EXIFOrientation FinderMasterItem::orientation() const {
    return record_.fsMetadata && record_.fsMetadata->_orientation ? *record_.fsMetadata->_orientation
                                                                  : EXIFOrientation::TopLeft;
}
std::optional<std::string> FinderMasterItem::previewPath() const { return FSPhotoDefaults::previewPath(record_.url); }
std::optional<std::string> FinderMasterItem::colorSpaceName() const {
    return FSPhotoDefaults::colorSpaceName(metadataView(record_.fsMetadata));
}
std::optional<std::string> FinderMasterItem::copyright() const {
    return record_.fsMetadata ? record_.fsMetadata->_rights : std::nullopt;
}
std::optional<std::string> FinderMasterItem::caption() const {
    return record_.fsMetadata ? record_.fsMetadata->_caption : std::nullopt;
}

std::optional<std::string> FinderOrganizationFolderItem::parentUuid() const {
    if (record_.parentUuid.empty())
        return std::nullopt;
    return record_.parentUuid;
}

std::optional<int> FinderOrganizationFolderItem::orderNumber() const {
    if (!record_.orderNumber)
        return std::nullopt;
    return static_cast<int>(*record_.orderNumber);
}

} // namespace CatalogKit
