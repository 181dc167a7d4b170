#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVideoRecords.h"

#include "CatalogKit/Catalogs/FileSystem/FSItemDefaults.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderMetadataView.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"
#include "CatalogKit/Utils/AVURLAsset.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "CatalogKit/Utils/MetaContainer.h"

namespace CatalogKit {

void FinderVideoMasterDefinition::readFileProperties() {
    auto asset = AVURLAsset::make(url);
    if (!asset)
        asset = std::make_shared<AVURLAsset>(url); // still names the file, so the container knows its video
    MetaContainer container(asset);
    container._load();
    fsMetadata = FinderPhotoMetadatas::fromMetaContainer(std::move(container));
    const auto attributes = getFileAttributes(url);
    fileSize = 0;
    if (auto size = attributes.find("NSFileSize"); size != attributes.end() && size->second.integer)
        fileSize = static_cast<std::uint64_t>(*size->second.integer);
    lastEditedDate.reset();
    if (auto date = attributes.find("NSFileModificationDate"); date != attributes.end())
        lastEditedDate = date->second.date;
}

FinderVideoVersionDefinition FinderVideoVersionDefinition::make(const FinderVideoMasterDefinition& master) {
    FinderVideoVersionDefinition version;
    version.url = master.url;
    version.update(master);
    return version;
}

void FinderVideoVersionDefinition::update(const FinderVideoMasterDefinition& master) {
    uuid = master.uuid;
    nodeUuid = master.nodeUuid;
    fsMetadata = master.fsMetadata;
    lastEditedDate = master.lastEditedDate;
    signature = master.signature;
    lastMetadataSyncDate = master.lastMetadataSyncDate;
    changeTag = master.changeTag;
}

std::string FinderVideoMasterItem::digest() const { return FSVideoDefaults::masterSignature(record_.uuid); }
std::shared_ptr<const PhotoMetadata> FinderVideoMasterItem::metadata() const { return sharedMetadata(record_.fsMetadata); }
std::shared_ptr<const PhotoFullMetadata> FinderVideoMasterItem::fsMetadata() const {
    return sharedMetadata(record_.fsMetadata);
}
std::optional<Platform::Date> FinderVideoMasterItem::captureDate() const {
    if (!record_.fsMetadata || !record_.fsMetadata->_exif)
        return std::nullopt;
    return record_.fsMetadata->_exif->_captureDateLocal;
}
std::optional<int> FinderVideoMasterItem::captureDateOffset() const {
    if (!record_.fsMetadata || !record_.fsMetadata->_exif || !record_.fsMetadata->_exif->_captureDateOffset)
        return std::nullopt;
    return static_cast<int>(*record_.fsMetadata->_exif->_captureDateOffset);
}
std::optional<double> FinderVideoMasterItem::fileWidth() const {
    return FSVideoDefaults::fileSize(metadataView(record_.fsMetadata)).first;
}
std::optional<double> FinderVideoMasterItem::fileHeight() const {
    return FSVideoDefaults::fileSize(metadataView(record_.fsMetadata)).second;
}
std::optional<double> FinderVideoMasterItem::orientedWidth() const {
    return FSVideoDefaults::pixelSize(metadataView(record_.fsMetadata)).first;
}
std::optional<double> FinderVideoMasterItem::orientedHeight() const {
    return FSVideoDefaults::pixelSize(metadataView(record_.fsMetadata)).second;
}
std::optional<double> FinderVideoMasterItem::aspectRatio() const {
    return FSVideoDefaults::aspectRatio(FSVideoDefaults::pixelSize(metadataView(record_.fsMetadata)));
}
std::optional<int> FinderVideoMasterItem::rotation() const {
    return FSVideoDefaults::rotation(metadataView(record_.fsMetadata));
}
std::optional<std::string> FinderVideoMasterItem::name() const { return FSVideoDefaults::name(record_.url); }
std::optional<double> FinderVideoMasterItem::duration() const {
    return FSVideoDefaults::duration(metadataView(record_.fsMetadata));
}

std::string FinderVideoVersionItem::digest() const { return FSVideoDefaults::versionSignature(record_.uuid); }
std::shared_ptr<const PhotoMetadata> FinderVideoVersionItem::metadata() const {
    return sharedMetadata(record_.fsMetadata);
}
std::shared_ptr<const PhotoFullMetadata> FinderVideoVersionItem::fsMetadata() const {
    return sharedMetadata(record_.fsMetadata);
}

} // namespace CatalogKit
