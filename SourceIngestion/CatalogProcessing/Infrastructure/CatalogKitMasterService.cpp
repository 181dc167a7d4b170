/*
 * Turns catalog entries for masters and versions into the aggregates that ingestion works with.
 * For a master, the catalog definition is first copied into a record, then its path is split into
 * volume, folder and relative path, and finally its folder hierarchy is built where one applies.
 * Versions are delegated to a shared builder, with this service supplying the geocode lookup, the
 * thumbnail format and guarded file reads. A master whose volume cannot be found is an error,
 * whereas failures in the folder service or in geocoding are logged and the item goes on without
 * that information.
 */
#include <chrono>
#include <filesystem>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "Core/PathHelpers/PathText.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "Shared/Utils/IOArbiter.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/VersionAggregates.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

using Persistence::Master;
using Persistence::PathDetails;
using Persistence::PathLocation;
using Persistence::Volume;

// The code lets callers tell the cases apart, while the text embeds the given id in quotes for the
// log.
MasterServiceError MasterServiceError::emptyMasterPath(const std::string& externalId) {
    return {Code::emptyMasterPath, "emptyMasterPath(externalId: \"" + externalId + "\")"};
}
MasterServiceError MasterServiceError::noVolumeMatchingMaster(const std::string& externalId) {
    return {Code::noVolumeMatchingMaster, "noVolumeMatchingMaster(externalId: \"" + externalId + "\")"};
}
MasterServiceError MasterServiceError::invalidPathDetails(const std::string& externalId) {
    return {Code::invalidPathDetails, "invalidPathDetails(externalId: \"" + externalId + "\")"};
}

// Chooses the prefix for the hashed ids of this source's masters. A non-empty legacy uuid wins
// over the internal one; an empty legacy string counts as missing. Changing this choice would
// change the derived ids, and existing records would no longer match.
std::string sourceNamespace(const Persistence::Source& source) {
    auto legacy = source.legacyUUID();
    return legacy && !legacy->empty() ? *legacy : source.internalUuid();
}

// Drops a date whose UTC year falls outside 0 to 9999, and the record is then kept without it. For
// example, year 9999 passes and year 10000 becomes nullopt.
std::optional<Platform::Date> storableDate(const std::optional<Platform::Date>& date) {
    if (!date)
        return std::nullopt;
    // Nor can the databases' text read back a year before 0.
    const int year = Platform::utcDateTime(*date).year;
    if (year < 0 || year >= 10000)
        return std::nullopt;
    return date;
}

// Copies a catalog definition into a new record without touching the file system. masterPath is
// still the catalog's own path at this point; makeMasterAggregate later replaces it with one
// relative to the resolved folder.
Master masterRecord(const CatalogKit::MasterMediaDefinition& definition, const Persistence::Source& source) {
    Master master;
    const auto ns = sourceNamespace(source);
    // Hashing the catalog's uuid together with the source's namespace gives the same id each time
    // the same entry is read, and keeps equal catalog uuids in different sources apart.
    master.internalUuid = Core::FileIdentity::sha256Identifier(ns, definition.uuid());
    master.externalId = definition.uuid();
    master.captureDate = storableDate(definition.captureDate());
    master.masterPath = definition.masterPath();
    master.referenced = definition.fileIsReference();
    if (auto rotation = definition.rotation())
        master.rotation = *rotation;
    // Missing dimensions are stored as 0, so 0 here means unknown. The oriented size and the size
    // of the file are kept separately.
    master.pixelWidth = definition.orientedWidth().value_or(0);
    master.pixelHeight = definition.orientedHeight().value_or(0);
    master.fileWidth = definition.fileWidth().value_or(0);
    master.fileHeight = definition.fileHeight().value_or(0);
    master.originalName = definition.originalFileName();
    master.status = Persistence::RecordStatus::synchronized;
    // The checks from here on are independent, not an else chain, because one definition may
    // implement several of these interfaces, such as a photo that is also editable and has an
    // alternate. One that is neither photo nor video keeps the record's default media type.
    if (auto photo = dynamic_cast<const CatalogKit::MasterDefinition*>(&definition)) {
        master.mediaFileType = Persistence::MediaFileTypes::image;
        master.thumbnailPath = photo->thumbnailPath();
        master.miniThumbnailPath = photo->miniThumbnailPath();
        master.previewPath = photo->previewPath();
        master.orientation = static_cast<std::uint32_t>(CatalogKit::EXIFOrientations::rawValue(photo->orientation()));
    }
    if (auto video = dynamic_cast<const CatalogKit::VideoMasterDefinition*>(&definition)) {
        master.mediaFileType = Persistence::MediaFileTypes::video;
        master.videoPath = video->videoPath();
        master.previewPath = video->videoPreviewPath();
        master.duration = video->duration();
    }
    if (auto editable = dynamic_cast<const CatalogKit::Editable*>(&definition)) {
        master.lastEditedDate = storableDate(editable->lastEditedDate());
        master.lastMetadataSyncDate = storableDate(editable->lastMetadataSyncDate());
        master.changeTag = editable->changeTag();
    }
    // Hashes the other master's catalog uuid with the same namespace as internalUuid above, so the
    // result equals the internal id that master gets from this function and the two records can be
    // joined.
    if (auto alternate = dynamic_cast<const CatalogKit::MasterWithAlternate*>(&definition))
        if (auto other = alternate->alternateMasterUuid())
            master.alternateMasterUuid = Core::FileIdentity::sha256Identifier(ns, *other);
    return master;
}

namespace {

std::string volumePath(const CatalogKit::CatalogVolume& volume) { return volume.volumeURL().string(); }

// Gives "/" when the path has no parent part: "/a/b.jpg" yields "/a", while a bare "b.jpg" yields
// "/".
std::string parentFolder(const std::string& path) {
    auto parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "/" : parent;
}

// Decides by the extension of the source's path, ignoring case, so "Job.COSessionDB" counts. A
// source URL without a path does not.
bool isCaptureOneSession(const Persistence::Source& source) {
    auto path = Persistence::FileURL::path(source.url);
    if (!path)
        return false;
    auto extension = path->extension().string();
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".cosessiondb";
}

} // namespace

CatalogKitMasterService::CatalogKitMasterService(std::shared_ptr<ReverseGeoCodeService> reverseGeoCodeService,
                                                 std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderService,
                                                 std::shared_ptr<const SourceIngestionModuleConfig> config,
                                                 std::shared_ptr<Shared::IOArbiter> ioArbiter)
    : reverseGeoCodeService_(std::move(reverseGeoCodeService)),
      fileSystemFolderService_(std::move(fileSystemFolderService)), config_(std::move(config)),
      ioArbiter_(std::move(ioArbiter)) {}

// The order matters: the path is resolved from the catalog's original masterPath, and only then is
// that field overwritten with the relative path. The folder step runs last because it needs the
// resolved details. Errors from path resolution are passed on to the caller.
MasterAggregate CatalogKitMasterService::makeMasterAggregate(CatalogReader& reader,
                                                             const CatalogKit::MasterMediaDefinition& definition,
                                                             const SourceAggregate& sourceAggregate) {
    auto master = masterRecord(definition, sourceAggregate.source);
    auto [resolved, details] = resolvePathDetails(master, reader, sourceAggregate);
    master.masterPath = details.relativePath;
    if (!details.location)
        throw MasterServiceError::invalidPathDetails(master.externalId);
    // Prefers the volume the source aggregate returns for the resolved one, and falls back on the
    // freshly resolved one when it has none.
    auto volume = sourceAggregate.volume(resolved).value_or(resolved);
    auto [folderId, folders] = buildFileSystemFolders(master, details, sourceAggregate);
    master.fsFolderID = folderId;
    return MasterAggregate(master, volume, details.location, sourceAggregate.source.internalUuid(), folders);
}

// Finds the volume and folder of a master in two attempts. The first uses the folder expected from
// the catalog or the source; if that gives no volume, the second uses the parent folder of the
// master's own path. Only when both fail does it throw.
std::pair<Volume, PathDetails> CatalogKitMasterService::resolvePathDetails(const Master& master, CatalogReader& reader,
                                                                           const SourceAggregate& sourceAggregate) {
    PathDetails details;
    if (!master.masterPath)
        throw MasterServiceError::emptyMasterPath(master.internalUuid);
    const auto& path = *master.masterPath;
    std::optional<std::string> folder;
    // A master not marked either way is treated as referenced. A referenced one with a relative
    // path leaves the folder unset, which skips the first attempt.
    if (master.referenced.value_or(true)) {
        // The folder that holds the file in the catalog; the catalog
        // helpers here all keep a master in the folder of its file.
        if (std::filesystem::path(path).is_absolute())
            folder = parentFolder(path);
    } else {
        auto sourcePath = Persistence::FileURL::path(sourceAggregate.source.url);
        if (sourcePath)
            folder = isCaptureOneSession(sourceAggregate.source) ? sourcePath->parent_path().string()
                                                                 : sourcePath->string();
    }
    std::optional<CatalogKit::CatalogVolume> volume;
    if (folder) {
        // Asks the reader for a volume it can give directly and resolves one only on a miss. An
        // exception while resolving is treated as no volume, so that the second attempt still gets
        // its turn.
        volume = reader.fileVolume(*folder);
        if (!volume) {
            try {
                volume = reader.resolveFileVolume(*folder);
            } catch (const std::exception&) {
                volume.reset();
            }
        }
        if (volume) {
            // Leading slashes are removed so that the folder can be appended to the volume path,
            // which is given a trailing slash below, without doubling the separator.
            auto relativeFolder =
                Core::PathText::removingLeadingSlashes(Core::PathText::relativePath(*folder, volumePath(*volume), false));
            details.location = PathLocation(std::nullopt, relativeFolder);
            details.relativePath = Core::PathText::relativePath(
                path, Core::PathText::withTrailingSlash(volumePath(*volume)) + relativeFolder, false);
        }
    }
    // Second attempt. The folder is now the file's own parent, so the relative path is simply the
    // file name: "/Volumes/Disk/2020/a.jpg" gives the folder "/Volumes/Disk/2020" and the path
    // "a.jpg".
    if (!details.location) {
        auto masterFolder = parentFolder(path);
        try {
            volume = reader.resolveFileVolume(masterFolder);
            details.location = PathLocation(
                std::nullopt,
                Core::PathText::removingLeadingSlashes(Core::PathText::relativePath(masterFolder, volumePath(*volume), false)));
            details.relativePath = std::filesystem::path(path).filename().string();
        } catch (const std::exception&) {
            // Clearing the volume makes the check below throw the service's own error in place of
            // whatever was caught here.
            volume.reset();
        }
    }
    if (!volume)
        throw MasterServiceError::noVolumeMatchingMaster(master.internalUuid);
    auto record = Volume::fromCatalogVolume(*volume);
    details.volume = record;
    return {record, details};
}

// Returns the id of the master's folder and the folder aggregates to go with it. An empty result,
// with no id and no folders, is a normal outcome and not an error.
std::pair<std::optional<std::int64_t>, std::vector<FileSystemFolderAggregate>>
CatalogKitMasterService::buildFileSystemFolders(const Master& master, const std::optional<PathDetails>& details,
                                                const SourceAggregate& sourceAggregate) {
    // Files managed inside a catalog get no folder rows. Masters of a session source do, whether
    // or not they are referenced.
    if (sourceAggregate.source.type != Persistence::SourceType::CaptureOneSession && !master.referenced.value_or(false))
        return {};
    // This check stands outside the try block, so missing path details reach the caller as an
    // error, while a failure in the folder service below only costs the master its hierarchy.
    if (!details || !details->url())
        throw MasterServiceError::invalidPathDetails(master.externalId);
    try {
        return fileSystemFolderService_->helper(sourceAggregate.source.internalUuid())
            ->addFolder(details->url()->string(), true);
    } catch (const std::exception& e) {
        // By the time makeMasterAggregate calls this, masterPath already holds the relative path,
        // so that is what the log shows.
        CatalogKit::catalogKitLogger()->error(
            "Unexpected error when resolving the folder hierarchy for master {}. Master is processed without hierarchy "
            "info. Error was: {}",
            master.masterPath.value_or("<empty>"), e.what());
        return {};
    }
}

// Gathers the options and passes the work to the free function of the same name, so that the
// builder does not depend on this service's configuration or collaborators directly.
VersionAggregate CatalogKitMasterService::makeVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                                              const CatalogKit::VersionMediaDefinition& version,
                                                              const MasterAggregate& masterAggregate,
                                                              const SourceAggregate& sourceAggregate) {
    VersionAggregateOptions options;
    options.heicThumbnails = config_ && config_->thumbnailFormat() == Core::ThumbnailFormat::HEIC;
    // Without an arbiter guardedRead is left unset. The lambda holds its own shared pointer, so
    // the arbiter stays alive as long as the options or a copy of them.
    if (ioArbiter_)
        options.guardedRead = [arbiter = ioArbiter_](const std::filesystem::path& file,
                                                     const std::function<void()>& read) { arbiter->withSlot(file, read); };
    // The namespace qualifier is required, because inside this class the plain name finds the
    // member function and hides the free one. The lookup callback captures this and must not be
    // called after the service is gone.
    return SourceIngestion::makeVersionAggregate(
        master, version, masterAggregate, sourceAggregate,
        [this](double latitude, double longitude) { return getGeocodeId(latitude, longitude); }, options);
}

// Returns nullopt both when no geocode service was supplied and when the lookup throws, so a
// version can still be built without a place. Only the second case is logged.
std::optional<std::int64_t> CatalogKitMasterService::getGeocodeId(double latitude, double longitude) {
    if (!reverseGeoCodeService_)
        return std::nullopt;
    try {
        return reverseGeoCodeService_->geocodeId(latitude, longitude);
    } catch (const std::exception& e) {
        CatalogKit::catalogKitLogger()->error("MasterService | Error from createGeocode {}-{}: {}", latitude, longitude,
                                              e.what());
        return std::nullopt;
    }
}

} // namespace SourceIngestion
