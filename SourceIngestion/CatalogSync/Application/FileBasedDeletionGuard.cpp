#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"

#include <cerrno>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"

namespace SourceIngestion {

namespace fs = std::filesystem;

FileBasedDeletionGuard::FileBasedDeletionGuard(std::shared_ptr<Platform::Logger> logger, FolderLister lister)
    : logger_(std::move(logger)), lister_(lister ? std::move(lister) : FolderLister(listFolder)) {}

void FileBasedDeletionGuard::logError(const std::string& text) const {
    if (logger_)
        logger_->logMessage(Platform::LogLevel::error, text);
}

FolderListing FileBasedDeletionGuard::listFolder(const fs::path& atPath) {
    std::error_code ec;
    fs::directory_iterator it(atPath, ec);
    std::set<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    if (!ec)
        return {std::move(names)};
    if (ec == std::errc::no_such_file_or_directory)
        return {FolderListing::Missing{}};
    return {FolderListing::Unreadable{ec.message()}};
}

std::set<std::string> FileBasedDeletionGuard::safeToDelete(const Persistence::Source& source,
                                                           const std::set<std::string>& externalIds,
                                                           const PathsResolver& pathsResolver) const {
    if (source.type != Persistence::SourceType::Finder || externalIds.empty())
        return externalIds;
    const auto count = std::to_string(externalIds.size());

    auto root = Persistence::FileURL::path(source.url);
    std::error_code ec;
    if (!root || !fs::exists(*root, ec)) {
        logError("[FileBasedDeletionGuard] source '" + source.name + "' is unreachable at " +
                 (root ? root->string() : source.url) + ": " + count + " deletion(s) skipped");
        return {};
    }

    std::map<std::string, std::string> paths;
    try {
        paths = pathsResolver(source.internalUuid(), externalIds);
    } catch (...) {
        logError("[FileBasedDeletionGuard] could not resolve the paths of source '" + source.name + "': " + count +
                 " deletion(s) skipped: " + errorText(std::current_exception()));
        return {};
    }

    std::set<std::string> safe;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> byFolder;
    for (const auto& id : externalIds) {
        auto found = paths.find(id);
        if (found == paths.end()) {
            safe.insert(id);
            continue;
        }
        fs::path file(found->second);
        byFolder[file.parent_path().string()].emplace_back(id, file.filename().string());
    }

    std::size_t kept = 0;
    for (const auto& [folder, entries] : byFolder) {
        auto listing = lister_(folder);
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
    if (kept >= 1)
        logError("[FileBasedDeletionGuard] source '" + source.name + "': " + std::to_string(kept) +
                 " file(s) still on disk kept out of " + count + " deletion(s) \u2014 the scan was incomplete");
    return safe;
}

} // namespace SourceIngestion
