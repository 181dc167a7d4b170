/*
 * Finds a version's previews through its side car and manages the lazily opened ON1 preview
 * databases. The full-size lookup builds the whole map of previews by quality and picks one entry
 * from it. The ON1 pointer and its tried flag share one mutex, and once closed the helper hands
 * out a null pointer.
 */
#include "CatalogKit/Catalogs/FileSystem/Finder/FSFileVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ON1PreviewDatabases.h"
#include "CatalogKit/Utils/ImageType.h"

namespace CatalogKit {

std::optional<std::map<PreviewQuality, VersionPreview>> FinderCatalogHelper::previews(const VersionDefinition& version) {
    const auto* own = dynamic_cast<const FinderVersionItem*>(&version);
    if (!own || !own->record().sideCarPath)
        return std::nullopt;
    auto definition = sideCarDefinition(*own->record().sideCarPath, std::string());
    if (!definition)
        return std::nullopt;
    std::map<PreviewQuality, VersionPreview> byQuality;
    // When two previews have the same quality, the later one replaces the earlier.
    for (auto& preview : definition->getPreviews(SideCarVersion{own->record().uuid, definition}, this))
        byQuality.insert_or_assign(preview.quality, std::move(preview));
    return byQuality;
}

std::optional<VersionPreview> FinderCatalogHelper::fullSizePreview(const VersionDefinition& version) {
    auto all = previews(version);
    if (!all)
        return std::nullopt;
    auto it = all->find(PreviewQuality::fullSize);
    if (it == all->end())
        return std::nullopt;
    return it->second;
}

bool FinderCatalogHelper::hasPreview(const VersionDefinition& version) {
    return version.fullSizePreviewPath().has_value() || version.previewPath().has_value();
}

std::shared_ptr<ON1PreviewDatabases> FinderCatalogHelper::on1PreviewDatabases() const {
    std::lock_guard lock(on1Mutex_);
    if (!on1Tried_ && _sideCarTypeToParse.contains(SideCarType::on1)) {
        // Set before opening, so a failed attempt is not repeated on the next call.
        on1Tried_ = true;
        on1PreviewDatabases_ = ON1PreviewDatabases::make();
    }
    return on1PreviewDatabases_;
}

void FinderCatalogHelper::close() {
    std::shared_ptr<ON1PreviewDatabases> databases;
    {
        std::lock_guard lock(on1Mutex_);
        // Taken out under the lock but closed after it, so on1Mutex_ is not held during the close.
        databases = std::move(on1PreviewDatabases_);
        on1Tried_ = true; // a closed reader opens no index again
    }
    if (databases)
        databases->close();
}

void FinderCatalogHelper::setCatalogUUID(std::string uuid) {
    _uuid = uuid;
    // Nodes added to the record take their catalogIntegrityUuid from this uuid, so set it before
    // adding them.
    _integrity.rootFolder.uuid = uuid;
    _integrity.rootFolder.catalogIntegrityUuid = std::move(uuid);
}

std::vector<FileVolumePtr> FinderCatalogHelper::fileVolumes() {
    return {std::make_shared<FSFileVolume>(volume())};
}

std::int64_t FinderCatalogHelper::masterCount(const FileVolume&) {
    std::int64_t count = 0;
    for (const auto& url : contents_.filesUrls) {
        const auto ext = url.extension().string();
        // The size test skips names ending in a bare dot, whose extension is just ".".
        if (ext.size() > 1 && ImageTypes::fromFileExtension(ext.substr(1)) != ImageType::Unknown)
            ++count;
    }
    return count;
}

} // namespace CatalogKit
