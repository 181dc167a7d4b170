/*
 * Deletes files that a thumbnail service has stored and mends symbolic links inside its thumbnail
 * folder. The removal methods obtain locations from the URL managers and delete through
 * std::error_code overloads, so a failed delete is neither thrown nor reported to the caller.
 * UUIDs received as strings are tested with isValidUUID before a path is built from them. One
 * method scans bucket folders for matching names, another computes exact file locations, and the
 * folder methods drop a whole tree through a shared helper. The link repair stands apart: it takes
 * its root from the configuration, rewrites broken links and returns counts.
 */
#include <algorithm>
#include <system_error>

#include "Core/LinkResolver/LinkResolver.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailLocation.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {

namespace fs = std::filesystem;
namespace L = ThumbnailLocation;

namespace {

// An absent folder is a no-op. remove_all treats a path that does not exist as zero removals
// rather than an error, and it deletes a symbolic link itself, not its target.
void removeAll(const OptionalURL& folder) {
    if (!folder)
        return;
    std::error_code ec;
    fs::remove_all(*folder, ec);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Files are matched by name prefix, so variants with differing extensions go without being listed.
// Without a sourceId the thumbnail and preview folders are left out, and with an invalid
// sourceUuid the proxy folder is.
void ThumbnailService::removeStoredFiles(const std::vector<std::string>& ofUuids, std::optional<std::int64_t> sourceId,
                                         const std::string& sourceUuid, bool includingVideoSequences) const {
    // Valid UUIDs are kept once, in input order: {A, invalid, A, B} becomes {A, B}. A repeat would
    // only scan the same buckets again.
    std::vector<std::string> uuids;
    for (const auto& uuid : ofUuids)
        if (L::isValidUUID(uuid) && std::find(uuids.begin(), uuids.end(), uuid) == uuids.end())
            uuids.push_back(uuid);
    if (uuids.empty())
        return;

    std::vector<fs::path> folders;
    auto add = [&folders](const OptionalURL& folder) {
        if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
            folders.push_back(*folder);
    };
    if (sourceId) {
        add(thumbnailUrlManager_->thumbnailFolderURL(*sourceId));
        add(thumbnailUrlManager_->previewFolderURL(*sourceId));
    }
    if (L::isValidUUID(sourceUuid))
        add(videoUrlManager_->proxyFolderURL(sourceUuid));

    for (const auto& uuid : uuids) {
        // The separator is part of the prefix: the dot matches "<uuid>.jpg", the dash
        // "<uuid>-1.jpg". Unless sequences are included, dashed files stay.
        std::vector<std::string> prefixes{uuid + "."};
        if (includingVideoSequences)
            prefixes.push_back(uuid + "-");
        auto buckets = L::bucketFolders(uuid);
        if (!buckets)
            continue;
        for (const auto& folder : folders) {
            std::error_code ec;
            // Listing starts at this UUID's bucket, not at the top of the store. A bucket that
            // cannot be opened, such as one never created, is skipped.
            fs::directory_iterator entries(folder / *buckets, ec);
            if (ec)
                continue;
            for (const auto& entry : entries) {
                auto name = entry.path().filename().string();
                if (std::any_of(prefixes.begin(), prefixes.end(),
                                [&name](const std::string& prefix) { return startsWith(name, prefix); })) {
                    std::error_code removeError;
                    fs::remove(entry.path(), removeError);
                }
            }
        }
    }
}

// Two UUIDs at three sizes give up to 2 × 2 × 3 = 12 paths, as both formats are tried whatever
// format is configured now. Sizes come from the current configuration, so a file at a size no
// longer listed there stays.
void ThumbnailService::removeVideoThumbnails(const std::vector<std::string>& ofUuids,
                                             std::optional<std::int64_t> sourceId) const {
    std::vector<std::string> uuids;
    std::copy_if(ofUuids.begin(), ofUuids.end(), std::back_inserter(uuids),
                 [](const std::string& uuid) { return L::isValidUUID(uuid); });
    const auto sizes = config_->thumbnailSizes();
    std::vector<fs::path> locations;
    for (auto format : {Core::ThumbnailFormat::JPEG, Core::ThumbnailFormat::HEIC})
        for (const auto& uuid : uuids)
            for (auto size : sizes)
                if (auto url = thumbnailUrlManager_->thumbnailURL(sourceId, uuid, size, format))
                    locations.push_back(*url);
    for (const auto& location : locations) {
        std::error_code ec;
        fs::remove(location, ec);
    }
}

void ThumbnailService::removeThumbnailFolder(std::int64_t ofSourceId) const {
    removeAll(thumbnailUrlManager_->thumbnailFolderURL(ofSourceId));
}

void ThumbnailService::removePreviewFolder(std::int64_t ofSourceId) const {
    removeAll(thumbnailUrlManager_->previewFolderURL(ofSourceId));
}

// The check comes first because the folder that is deleted recursively is derived from this
// string.
void ThumbnailService::removeProxyFolder(const std::string& ofSourceUuid) const {
    if (L::isValidUUID(ofSourceUuid))
        removeAll(videoUrlManager_->proxyFolderURL(ofSourceUuid));
}

void ThumbnailService::removeCloudFolder(Persistence::SourceType forSourceType,
                                         const Persistence::Source& source) const {
    removeAll(thumbnailUrlManager_->cloudFolderURL(forSourceType, source));
}

// Throws when no thumbnail folder is configured. If the walk cannot start or stops midway, the
// counts gathered so far are returned. A broken link with no matching file under the current root
// is left as it is and enters none of the three totals.
SymLinksRepairResult ThumbnailService::repairThumbnailSymLinks() const {
    auto root = config_->thumbnailFolderUrl();
    if (!root)
        throw RepairSymLinksErrors();
    auto log = logger();
    SymLinksRepairResult result;
    std::error_code ec;
    // Links to folders are not followed: the walk stays inside the store.
    fs::recursive_directory_iterator walk(*root, fs::directory_options::skip_permission_denied, ec);
    for (auto end = fs::recursive_directory_iterator(); !ec && walk != end; walk.increment(ec)) {
        const auto path = walk->path().string();
        auto info = Core::LinkResolver::resolve(path);
        if (info.type != Core::LinkResolver::LinkType::symlink || !info.destination)
            continue;
        const std::string& destination = *info.destination;
        std::error_code existsError;
        fs::path stored(destination);
        // A relative destination is resolved against the folder that holds the link, not against
        // the working directory of the process.
        if (fs::exists(stored.is_absolute() ? stored : walk->path().parent_path() / stored, existsError)) {
            ++result.validLinks;
            continue;
        }
        log->debug("Maintenance | Symlinks | Broken symlink @ {} -> {}", path, destination);
        const std::string marker = "/Thumbnails/";
        // The last marker counts: "/old/Thumbnails/lib/Thumbnails/ab/x.jpg" leaves "ab/x.jpg".
        auto found = destination.rfind(marker);
        if (found == std::string::npos)
            continue;
        auto currentRoot = config_->thumbnailFolderUrl();
        if (!currentRoot)
            continue;
        // Normalising folds "ab/../../x" into "../x", so the first component alone reveals a
        // climb. The empty test must precede *relative.begin().
        auto relative = fs::path(destination.substr(found + marker.size())).lexically_normal();
        // A destination that climbs out of the old root would land outside the new one.
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
            continue;
        auto newDestination = *currentRoot / relative;
        if (!fs::exists(newDestination, existsError))
            continue;
        std::error_code rewriteError;
        // create_symlink does not replace an existing path, so the old link has to go first. That
        // happens only once the new destination is known to exist.
        fs::remove(walk->path(), rewriteError);
        if (!rewriteError)
            fs::create_symlink(newDestination, walk->path(), rewriteError);
        if (rewriteError) {
            ++result.nonRecoverableLinks;
            log->debug("Maintenance | Symlinks | Failed to rewrite symlink:{}", rewriteError.message());
        } else {
            ++result.repairedLinks;
            log->debug("Maintenance | Symlinks | Updated symlink @ {} → {}", path, newDestination.string());
        }
    }
    log->debug("Maintenance | Symlinks | Finished → valid:{} repared:{} nonRecoverable:{}", result.validLinks,
               result.repairedLinks, result.nonRecoverableLinks);
    return result;
}

} // namespace MediaIO
