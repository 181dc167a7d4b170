/*
 * Works out where the application's data lives on disk. quilloRootFolderURL takes the folder saved
 * under QuilloRootFolder or else Quillo inside Pictures, and rootSubfolderURL and rootItemURL
 * append names to the result. Asking for a path can therefore create the default root as a side
 * effect, and an unusable root is reported by exception.
 */
#include "Shared/Config/RootFolder.h"


#include "Shared/Config/InstancePrefKeys.h"

#include "Platform/Folders/Folders.h"
namespace fs = std::filesystem;

namespace Shared {
namespace {

// weakly_canonical resolves the part of the path that exists and keeps the rest, so p need not
// exist yet; on an error p comes back unchanged.
fs::path resolveLinks(const fs::path& p) {
    std::error_code ec;
    auto resolved = fs::weakly_canonical(p, ec);
    return ec ? p : resolved;
}

// A name taken from a record becomes one folder inside its parent.
void checkComponent(const std::string& name) {
    // When joined to the parent, ".." would climb out of it and a name starting with a slash would
    // replace it altogether.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw std::invalid_argument("Not a folder name: " + name);
}

} // namespace

DataLocations::DataLocations()
    : defaults_(Platform::UserDefaults::standard()), picturesFolder_(userPicturesFolder()) {}

DataLocations::DataLocations(Platform::UserDefaults defaults, fs::path picturesFolder)
    : defaults_(std::move(defaults)), picturesFolder_(std::move(picturesFolder)) {}

fs::path DataLocations::userPicturesFolder() {
    return Platform::BaseFolders().picturesFolder().value_or(fs::path());
}

std::optional<fs::path>
DataLocations::quilloRootFolderURL(const std::optional<std::string>& appending) const {
    // A saved folder that is missing is neither created nor replaced by the default, so data does
    // not silently start afresh elsewhere.
    if (auto stored = InstancePrefKeys::QuilloRootFolder.get(defaults_)) {
        std::error_code ec;
        if (!fs::is_directory(*stored, ec))
            throw QuilloConfigurationError::invalidRootFolder(stored->string());
        return appending ? *stored / *appending : *stored;
    }
    // userPicturesFolder returns an empty path when it finds no folder. Without this test the data
    // would go to a relative "Quillo" in the working directory.
    if (picturesFolder_.empty())
        throw TavikFileManagerError(TavikFileManagerError::Code::failToGetApplicationSupportDir,
                                    "The user's Pictures folder cannot be found.");
    fs::path folder = picturesFolder_ / "Quillo";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder))
            throw TavikFileManagerError(
                TavikFileManagerError::Code::failToCreateApplicationFolderInApplicationSupportDir,
                "Cannot create " + folder.string());
    }
    return resolveLinks(appending ? folder / *appending : folder);
}

std::optional<fs::path> DataLocations::rootSubfolderURL(const std::string& name) const {
    auto root = quilloRootFolderURL();
    if (!root)
        return std::nullopt;
    return resolveLinks(*root / name);
}

std::optional<fs::path> DataLocations::rootItemURL(const std::string& name, bool isDirectory) const {
    auto root = quilloRootFolderURL();
    if (!root)
        return std::nullopt;
    // Links are resolved in the root alone, so an item that is itself a link keeps its own name,
    // unlike in rootSubfolderURL.
    auto item = resolveLinks(*root) / name;
    // A directory URL ends with a separator.
    return isDirectory ? item / "" : item;
}

std::optional<fs::path> DataLocations::cloudsSubfolderURL(const std::string& name) const {
    checkComponent(name);
    auto folder = cloudsFolderURL();
    if (!folder)
        return std::nullopt;
    // On a path ending in a separator, parent_path drops just that separator: "/a/b/" with the
    // name "c" gives "/a/b/c/".
    return (folder->parent_path() / name) / "";
}

std::optional<fs::path> DataLocations::integritySubfolderURL(const std::string& name) const {
    checkComponent(name);
    auto folder = integrityFolderURL();
    if (!folder)
        return std::nullopt;
    return (folder->parent_path() / name) / "";
}

std::optional<fs::path> DataLocations::thumbnailsSubfolderURL(const std::string& relativePath) const {
    return rootSubfolderURL((fs::path(relativePath) / "Thumbnails").string());
}

void DataLocations::removeThumbnailsFolder() const {
    auto folder = thumbnailsFolderURL();
    if (!folder)
        return;
    // remove_all reports no error for a missing folder, so this check is what tells the caller
    // that nothing was there.
    if (!fs::exists(fs::symlink_status(*folder)))
        throw fs::filesystem_error("No thumbnails folder", *folder,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    fs::remove_all(*folder);
}

} // namespace Shared
