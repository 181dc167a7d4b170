/*
 * Decides from disk which requested ids may be deleted. Resolver callbacks turn ids into file
 * paths, which are grouped by parent folder so that a folder's mount point and listing are fetched
 * at most once per call. A group then passes the mount check, if volumes are known, and the
 * comparison with the folder's listing. Each id ends up either in the returned set or in the count
 * of kept records. The lister and the mount lookup are injected, so the decision itself does not
 * depend on the real file system.
 */
#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"

#include <cerrno>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "Platform/Volumes/MountTable.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"

namespace SourceIngestion {

namespace fs = std::filesystem;

// Default arguments only cover an omitted function. An empty one passed explicitly is replaced
// here too, since calling it later would throw std::bad_function_call.
FileBasedDeletionGuard::FileBasedDeletionGuard(std::shared_ptr<Platform::Logger> logger, FolderLister lister,
                                               MountLookup mountLookup)
    : logger_(std::move(logger)), lister_(lister ? std::move(lister) : FolderLister(listFolder)),
      mountLookup_(mountLookup ? std::move(mountLookup) : MountLookup(currentMountPoint)) {}

// Resolves the path before the lookup, as safeToDelete does with the recorded volume, so both
// sides are compared in the same form. The mount table is read anew on every call.
std::optional<std::string> FileBasedDeletionGuard::currentMountPoint(const fs::path& path) {
    auto mounts = Platform::MountTable::current();
    auto mount = Platform::MountTable::mountFor(Platform::MountTable::realPath(path).string(), mounts);
    if (!mount)
        return std::nullopt;
    return mount->mountPoint;
}

namespace {

std::string withoutTrailingSlash(std::string path) {
    // Stops at one character so that the root "/" survives; "/mnt/card//" becomes "/mnt/card".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

void FileBasedDeletionGuard::logError(const std::string& text) const {
    if (logger_)
        logger_->logMessage(Platform::LogLevel::error, text);
}

FolderListing FileBasedDeletionGuard::listFolder(const fs::path& atPath) {
    std::error_code ec;
    fs::directory_iterator it(atPath, ec);
    std::set<std::string> names;
    // An error while advancing ends the loop with ec set, and the names read so far are dropped. A
    // partial listing must not get out, because files it lacks would be taken for deleted.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    if (!ec)
        return {std::move(names)};
    // Only a folder that does not exist counts as missing, which releases its ids. Other errors,
    // such as denied permission, become Unreadable and keep the records.
    if (ec == std::errc::no_such_file_or_directory)
        return {FolderListing::Missing{}};
    return {FolderListing::Unreadable{ec.message()}};
}

std::set<std::string> FileBasedDeletionGuard::safeToDelete(const Persistence::Source& source,
                                                           const std::set<std::string>& externalIds,
                                                           const PathsResolver& pathsResolver,
                                                           const VolumesResolver& volumesResolver) const {
    if (source.type != Persistence::SourceType::Finder || externalIds.empty())
        return externalIds;
    const auto count = std::to_string(externalIds.size());

    auto root = Persistence::FileURL::path(source.url);
    std::error_code ec;
    // With an error code, exists returns false instead of throwing, so a root that cannot be
    // examined is treated like an absent one and nothing is released.
    if (!root || !fs::exists(*root, ec)) {
        logError("[FileBasedDeletionGuard] source '" + source.name + "' is unreachable at " +
                 (root ? root->string() : source.url) + ": " + count + " deletion(s) skipped");
        return {};
    }

    std::map<std::string, std::string> paths;
    // A failure must end the call here: going on with an empty map would make every id look as if
    // it had no file, and so release them all.
    try {
        paths = pathsResolver(source.internalUuid(), externalIds);
    } catch (...) {
        logError("[FileBasedDeletionGuard] could not resolve the paths of source '" + source.name +
                 "': " + count + " deletion(s) skipped: " + errorText(std::current_exception()));
        return {};
    }

    std::map<std::string, std::string> volumes;
    if (volumesResolver) {
        // The same care applies to volumes, as an empty map would switch the mount check off.
        try {
            volumes = volumesResolver(source.internalUuid(), externalIds);
        } catch (...) {
            logError("[FileBasedDeletionGuard] could not resolve the volumes of source '" + source.name +
                     "': " + count + " deletion(s) skipped: " + errorText(std::current_exception()));
            return {};
        }
    }

    std::set<std::string> safe;
    // Folder to pairs of id and file name: "/a/b/1.jpg" and "/a/b/2.jpg" share the key "/a/b", so
    // one listing answers for both.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> byFolder;
    for (const auto& id : externalIds) {
        auto found = paths.find(id);
        // Without a known path there is no file to protect, so the record may go.
        if (found == paths.end()) {
            safe.insert(id);
            continue;
        }
        fs::path file(found->second);
        byFolder[file.parent_path().string()].emplace_back(id, file.filename().string());
    }

    std::size_t kept = 0;
    for (auto& [folder, entries] : byFolder) {
        if (!volumes.empty()) {
            // A file whose volume is not mounted where it was ingested may
            // still exist there: its folder's listing proves nothing.
            const auto mountedAt = mountLookup_(folder);
            std::vector<std::pair<std::string, std::string>> onTheirVolume;
            std::size_t unmounted = 0;
            std::string volumePath;
            for (auto& entry : entries) {
                auto recorded = volumes.find(entry.first);
                // With no volume recorded for this file, only the folder listing can decide.
                if (recorded == volumes.end()) {
                    onTheirVolume.push_back(std::move(entry));
                    continue;
                }
                const auto expected =
                    withoutTrailingSlash(Platform::MountTable::realPath(recorded->second).string());
                // A recorded "/mnt/card/" matches a current "/mnt/card". Once the card is gone,
                // the lookup gives a parent mount such as "/" or nothing at all, and both keep the
                // record.
                if (mountedAt && withoutTrailingSlash(*mountedAt) == expected) {
                    onTheirVolume.push_back(std::move(entry));
                } else {
                    ++unmounted;
                    volumePath = expected;
                }
            }
            if (unmounted) {
                kept += unmounted;
                logError("[FileBasedDeletionGuard] source '" + source.name + "': " + folder +
                         " is not on its volume " + volumePath + " (not mounted), " +
                         std::to_string(unmounted) + " deletion(s) skipped");
            }
            // The matching entries were moved out one by one, so the group is replaced before it
            // is used again. If none is left, the folder is not listed at all.
            entries = std::move(onTheirVolume);
            if (entries.empty())
                continue;
        }
        auto listing = lister_(folder);
        // The root was reachable and any recorded volume matched, so a missing folder is taken to
        // mean that its files are gone.
        if (listing.isMissing()) {
            for (const auto& entry : entries)
                safe.insert(entry.first);
        } else if (auto unreadable = listing.unreadable()) {
            kept += entries.size();
            logError("[FileBasedDeletionGuard] source '" + source.name + "': " + folder + " unreachable, " +
                     std::to_string(entries.size()) + " deletion(s) skipped: " + unreadable->error);
        } else {
            // Canonically equivalent spellings are the same name.
            std::set<std::string> present;
            for (const auto& name : *listing.names())
                present.insert(CatalogKit::normalizedPath(name));
            for (const auto& [id, name] : entries) {
                if (present.count(CatalogKit::normalizedPath(name)))
                    ++kept;
                else
                    safe.insert(id);
            }
        }
    }
    // Kept adds up wrong mounts, unreadable folders and names still listed. Together with safe it
    // covers every requested id: of 10 ids, 3 off their volume and 2 still listed make 5 kept and
    // 5 returned.
    if (kept >= 1)
        logError("[FileBasedDeletionGuard] source '" + source.name + "': " + std::to_string(kept) +
                 " file(s) still on disk kept out of " + count +
                 " deletion(s) \u2014 the scan was incomplete");
    return safe;
}

} // namespace SourceIngestion
