#pragma once

// Keeps files still on disk from being deleted by a sync of a folder source
// whose scan was cut short: of the ids a deletion asks for, only those whose
// file is known to be gone come back. Every doubt (root unreachable, paths
// unresolved, folder unreadable, a file's volume no longer mounted where it
// was ingested) keeps the records: an unmounted volume leaves an empty or
// missing mount-point folder behind, which would otherwise read as "every
// file gone". Other kinds of sources pass unexamined. Immutable; never
// throws; deletes nothing itself.

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "Persistence/Models/App/Source/Source.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

// The entries of one folder (not recursive, hidden ones included), or why not.
struct FolderListing {
    struct Unreadable {
        std::string error;
    };
    struct Missing {};
    std::variant<std::set<std::string>, Unreadable, Missing> value;

    bool isMissing() const { return std::holds_alternative<Missing>(value); }
    const Unreadable* unreadable() const { return std::get_if<Unreadable>(&value); }
    const std::set<std::string>* names() const { return std::get_if<std::set<std::string>>(&value); }
};

class FileBasedDeletionGuard {
public:
    // External ids to the absolute paths of their files; an absent id has no
    // known file. May throw.
    using PathsResolver = std::function<std::map<std::string, std::string>(const std::string& sourceUuid,
                                                                           const std::set<std::string>& ids)>;
    using FolderLister = std::function<FolderListing(const std::filesystem::path&)>;
    // External ids to the mount point of the volume their file was ingested
    // from. May throw.
    using VolumesResolver = PathsResolver;
    // The mount point that holds a path now; none when it cannot be told.
    using MountLookup = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    explicit FileBasedDeletionGuard(std::shared_ptr<Platform::Logger> logger,
                                    FolderLister lister = listFolder,
                                    MountLookup mountLookup = currentMountPoint);

    // Without a volumes resolver the mount check is skipped.
    std::set<std::string> safeToDelete(const Persistence::Source& source,
                                       const std::set<std::string>& externalIds,
                                       const PathsResolver& pathsResolver,
                                       const VolumesResolver& volumesResolver = {}) const;

    static FolderListing listFolder(const std::filesystem::path& atPath);
    static std::optional<std::string> currentMountPoint(const std::filesystem::path& path);

private:
    void logError(const std::string& text) const;

    std::shared_ptr<Platform::Logger> logger_;
    FolderLister lister_;
    MountLookup mountLookup_;
};

} // namespace SourceIngestion
