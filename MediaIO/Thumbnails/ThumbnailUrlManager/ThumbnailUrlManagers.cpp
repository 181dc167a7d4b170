/*
 * Maps source ids, uuids and file kinds to paths below the configured folders, and saves or
 * deletes face images. The path methods pick a root from the configuration, add the words that
 * tell one derived file from another, and leave checking and joining to ThumbnailLocation, whose
 * none result is passed straight on. Disk work is limited to creating the volume icon folder and
 * to the face manager's save and remove methods. Nothing is cached between calls, as each one asks
 * the configuration again.
 */
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"

#include <system_error>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "MediaIO/MediaIOLogger.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailLocation.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/UserData/Video/VideoTracks.h"

namespace MediaIO {

namespace fs = std::filesystem;
namespace L = ThumbnailLocation;

namespace {

// This word becomes part of the file name, so a changed coding key would point away from
// thumbnails already stored.
std::string sizeWord(Core::ThumbnailsSize size) { return Core::ThumbnailsSizes::codingKey(size); }
std::string formatExtension(Core::ThumbnailFormat format) { return Core::ThumbnailFormats::fileExtension(format); }

// T/id/b1/b2/uuid.<extensions>; none without a source id.
OptionalURL inSourceFolder(const OptionalURL& root, std::optional<std::int64_t> sourceId, const std::string& uuid,
                           const std::vector<std::string>& extensions) {
    // Only an absent id stops here; 0 is an ordinary id and gives a folder named "0".
    if (!sourceId)
        return std::nullopt;
    // The uuid serves twice, for the buckets and for the file name: source 5, "ABCDEF" and
    // {"storyboard", "json"} give root/5/AB/CD/ABCDEF.storyboard.json.
    return L::file(root, std::to_string(*sourceId), uuid, uuid, extensions);
}

// Does nothing for a none folder. A folder that is already gone is no error to remove_all, and
// other failures are dropped, so callers cannot tell whether something was left behind.
void removeAllIgnoringErrors(const OptionalURL& folder) {
    if (!folder)
        return;
    std::error_code ec;
    fs::remove_all(*folder, ec);
}

} // namespace

// The base class is initialized before to_, so the message reads the path before it is moved from.
FaceThumbnailUrlManagerError::FaceThumbnailUrlManagerError(fs::path to)
    : QuilloError("cannotWriteFaceThumbnail(to: " + to.string() + ")"), to_(std::move(to)) {}

// MARK: Folders

OptionalURL ThumbnailFolders::thumbnailFolderURL(std::int64_t forSourceId) const {
    return L::folder(config->thumbnailFolderUrl(), std::to_string(forSourceId));
}

OptionalURL ThumbnailFolders::previewFolderURL(std::int64_t forSourceId) const {
    return L::folder(config->previewFolderUrl(), std::to_string(forSourceId));
}

OptionalURL ThumbnailFolders::cloudFolderURL(Persistence::SourceType forSourceType,
                                             const Persistence::Source& source) const {
    // The two steps are chained through the optional: if the clouds root is absent or the type
    // name unusable, kind is none and the second call returns none as well. The source name must
    // be a single component, so one containing "/" has no folder.
    auto kind = L::folder(config->cloudsFolderUrl(), Persistence::SourceTypes::catalogType(forSourceType).name());
    return L::folder(kind, source.name);
}

// MARK: Image thumbnails

OptionalURL DefaultImageThumbnailUrlManager::thumbnailURL(std::optional<std::int64_t> forSourceId,
                                                          const std::string& uuid, Core::ThumbnailsSize size,
                                                          Core::ThumbnailFormat format) const {
    // The size word comes before the format extension, so several sizes of one image lie side by
    // side in the same bucket.
    return inSourceFolder(config->thumbnailFolderUrl(), forSourceId, uuid, {sizeWord(size), formatExtension(format)});
}

// Previews use their own root and a fixed "heic" extension, with no size word, so there is one
// preview path per source and uuid.
OptionalURL DefaultImageThumbnailUrlManager::previewURL(std::int64_t forSourceId, const std::string& uuid) const {
    return inSourceFolder(config->previewFolderUrl(), forSourceId, uuid, {"heic"});
}

OptionalURL DefaultImageThumbnailUrlManager::thumbnailURL(const Persistence::Representation& representation,
                                                          Core::ThumbnailsSize size,
                                                          Core::ThumbnailFormat format) const {
    // A representation without a source id gives none through the overload it forwards to.
    return thumbnailURL(representation.sourceId, representation.internalUuid, size, format);
}

// Unlike the other path methods here, this one writes to the disk: it makes the folder, with
// missing parents, before returning it.
OptionalURL DefaultImageThumbnailUrlManager::getVolumeThumbnailURL() const {
    auto folder = L::folder(config->thumbnailFolderUrl(), "IconVolume");
    if (!folder)
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // The error alone does not decide: if the directory is there all the same, its path is still
    // returned. Otherwise the failure is logged and the caller sees none, just as for an absent
    // root.
    if (ec && !fs::is_directory(*folder)) {
        mediaIOLogger()->error("Error creating directory: {}", ec.message());
        return std::nullopt;
    }
    return folder;
}

// MARK: Video files

OptionalURL DefaultVideoThumbnailUrlManager::compositeURL(std::optional<std::int64_t> forSourceId,
                                                          const std::string& uuid,
                                                          Core::ThumbnailFormat format) const {
    // The word "composite" keeps this file apart from the storyboard and the sized thumbnails,
    // which share its bucket and uuid.
    return inSourceFolder(config->thumbnailFolderUrl(), forSourceId, uuid, {"composite", formatExtension(format)});
}

OptionalURL DefaultVideoThumbnailUrlManager::storyboardURL(std::optional<std::int64_t> forSourceId,
                                                           const std::string& uuid,
                                                           Core::ThumbnailFormat format) const {
    return inSourceFolder(config->thumbnailFolderUrl(), forSourceId, uuid, {"storyboard", formatExtension(format)});
}

OptionalURL DefaultVideoThumbnailUrlManager::storyboardJSONURL(std::optional<std::int64_t> forSourceId,
                                                               const std::string& uuid) const {
    // Lies next to the storyboard image and differs from it in the last extension alone.
    return inSourceFolder(config->thumbnailFolderUrl(), forSourceId, uuid, {"storyboard", "json"});
}

OptionalURL DefaultVideoThumbnailUrlManager::summaryURL(std::optional<std::int64_t> forSourceId,
                                                        const std::string& uuid) const {
    // The extension follows the configured summary format, so after a change of that setting this
    // path no longer names summaries written with the former extension.
    return inSourceFolder(config->thumbnailFolderUrl(), forSourceId, uuid,
                          {"summary", L::movieExtension(config->summaryFormat())});
}

OptionalURL DefaultVideoThumbnailUrlManager::scriptURL(std::optional<std::int64_t> forSourceId,
                                                       const std::string& uuid, int index) const {
    // The index is written as given, without padding or a range check: index 2 for "ABCDEF" ends
    // in ABCDEF.script.2.srt.
    return inSourceFolder(config->thumbnailFolderUrl(), forSourceId, uuid, {"script", std::to_string(index), "srt"});
}

OptionalURL DefaultVideoThumbnailUrlManager::summaryURL(const Persistence::Master& forMaster) const {
    return summaryURL(forMaster.sourceId, forMaster.internalUuid);
}

// Fixes the format to JPEG, so a storyboard stored in another format has to be looked up through
// the overload that takes one.
OptionalURL DefaultVideoThumbnailUrlManager::storyboardURL(const Persistence::Master& forMaster) const {
    return storyboardURL(forMaster.sourceId, forMaster.internalUuid, Core::ThumbnailFormat::JPEG);
}

OptionalURL DefaultVideoThumbnailUrlManager::storyboardJSONURL(const Persistence::Master& forMaster) const {
    return storyboardJSONURL(forMaster.sourceId, forMaster.internalUuid);
}

OptionalURL DefaultVideoThumbnailUrlManager::summaryURL(const Persistence::Representation& forRepresentation) const {
    return summaryURL(forRepresentation.sourceId, forRepresentation.internalUuid);
}

// Another name for summaryURL with the same arguments; both give the same path.
OptionalURL DefaultVideoThumbnailUrlManager::videoSummaryURL(std::optional<std::int64_t> forSourceId,
                                                             const std::string& uuid) const {
    return summaryURL(forSourceId, uuid);
}

OptionalURL DefaultVideoThumbnailUrlManager::transcriptURL(std::optional<std::int64_t> forSourceId,
                                                           const std::string& uuid, int index) const {
    return scriptURL(forSourceId, uuid, index);
}

OptionalURL DefaultVideoThumbnailUrlManager::proxyURL(const std::string& forUuid, const std::string& sourceUuid) const {
    // Proxies are grouped by source uuid, not by numeric source id, in a root of their own. With
    // source "S" and uuid "ABCDEF" the result is root/S/AB/CD/ABCDEF plus the extension of the
    // configured proxy format.
    return L::file(config->videoProxyStorageFolderUrl(), sourceUuid, forUuid, forUuid,
                   {L::movieExtension(config->proxySettings().format)});
}

OptionalURL DefaultVideoThumbnailUrlManager::proxyFolderURL(const std::string& forSourceUuid) const {
    return L::folder(config->videoProxyStorageFolderUrl(), forSourceUuid);
}

// MARK: Video sequences

OptionalURL DefaultVideoSequenceThumbnailUrlManager::inThumbnailURL(const Persistence::VideoSequence& sequence,
                                                                    std::int64_t sourceId,
                                                                    Core::ThumbnailFormat format) const {
    // The buckets come from the master's uuid and the file name from the sequence's, so the images
    // of a sequence lie beside the files of its master. Source 5, master "ABCDEF" and sequence
    // "123456" give 5/AB/CD/123456.IN and the extension. The master uuid therefore needs at least
    // four characters, the sequence uuid does not.
    return L::file(config->thumbnailFolderUrl(), std::to_string(sourceId), sequence.masterInternalUuid,
                   sequence.internalUuid, {"IN", formatExtension(format)});
}

OptionalURL DefaultVideoSequenceThumbnailUrlManager::outThumbnailURL(const Persistence::VideoSequence& sequence,
                                                                     std::int64_t sourceId,
                                                                     Core::ThumbnailFormat format) const {
    return L::file(config->thumbnailFolderUrl(), std::to_string(sourceId), sequence.masterInternalUuid,
                   sequence.internalUuid, {"OUT", formatExtension(format)});
}

OptionalURL DefaultVideoSequenceThumbnailUrlManager::thumbnailURL(const Persistence::VideoSequence& sequence,
                                                                  std::int64_t sourceId,
                                                                  Core::ThumbnailFormat format) const {
    // Without the "IN" or "OUT" word this is the sequence's own image, distinct from both end
    // frames in the same bucket.
    return L::file(config->thumbnailFolderUrl(), std::to_string(sourceId), sequence.masterInternalUuid,
                   sequence.internalUuid, {formatExtension(format)});
}

// MARK: Faces

OptionalURL DefaultFaceThumbnailUrlManager::faceFolderURL(const std::string& forSourceUuid) const {
    // Face folders share the thumbnail root with the folders named by numeric source id; here the
    // name is the source uuid.
    return L::folder(config->thumbnailFolderUrl(), forSourceUuid);
}

OptionalURL DefaultFaceThumbnailUrlManager::faceBucketFolderURL(const std::string& forSourceUuid,
                                                                const std::string& faceUuid) const {
    auto folder = faceFolderURL(forSourceUuid);
    auto buckets = L::bucketFolders(faceUuid);
    // Both parts are needed. Falling back to the source folder for a bad face uuid would hand the
    // caller the folder of all its faces.
    if (!folder || !buckets)
        return std::nullopt;
    return *folder / *buckets;
}

OptionalURL DefaultFaceThumbnailUrlManager::faceThumbnailURL(const std::string& forSourceUuid,
                                                             const std::string& faceUuid) const {
    // The extension depends on the configured face format. saveThumbnail encodes with the same
    // setting, so name and content agree as long as it does not change between the two calls.
    return L::file(config->thumbnailFolderUrl(), forSourceUuid, faceUuid, faceUuid,
                   {formatExtension(config->faceThumbnailFormat())});
}

void DefaultFaceThumbnailUrlManager::removeFaceFolder(const std::string& forSourceUuid) const {
    // An empty or unsafe source uuid has no folder, so the whole store is never removed.
    removeAllIgnoringErrors(faceFolderURL(forSourceUuid));
}

// Deletes single files by computed path, so it reaches a face image only under the currently
// configured extension. The bucket folders stay, even when they end up empty.
void DefaultFaceThumbnailUrlManager::removeFaceThumbnails(const std::string& forSourceUuid,
                                                          const std::set<std::string>& faceUuids) const {
    for (const auto& uuid : faceUuids) {
        // A face uuid that yields no path is skipped and the loop goes on with the next.
        if (auto url = faceThumbnailURL(forSourceUuid, uuid)) {
            std::error_code ec;
            // A missing file is no error, and other failures are ignored, so one stubborn file
            // does not keep the rest from being removed.
            fs::remove(*url, ec);
        }
    }
}

// Writes the image once: creates the parent folders, returns if something is already at the path,
// then encodes.
void DefaultFaceThumbnailUrlManager::saveThumbnail(const Core::CGImageRef& image, const fs::path& url) const {
    std::error_code ec;
    // The error code is not examined here; a folder that could not be made is left to show up as a
    // failed write below.
    if (!fs::exists(fs::symlink_status(url.parent_path(), ec)))
        fs::create_directories(url.parent_path(), ec);
    // symlink_status looks at the link itself, so even a dangling link counts as existing. This
    // check comes before the image check: with a file in place, a null image is accepted without
    // an exception.
    if (fs::exists(fs::symlink_status(url, ec)))
        return;
    if (!image || !image->write(url, config->faceThumbnailFormat(), 0.8))
        throw Errors(url);
}

// Runs on the calling thread, so the exception from saveThumbnail reaches the caller directly.
void DefaultFaceThumbnailUrlManager::saveThumbnailOfFace(const Core::CGImageRef& image, const fs::path& url) const {
    saveThumbnail(image, url);
}

} // namespace MediaIO
