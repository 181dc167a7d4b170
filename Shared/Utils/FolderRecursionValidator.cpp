/*
 * Decides folder by folder whether a scan enters it: exclusion rules come first, then trigger
 * names count only beside the database.
 */
#include "Shared/Utils/FolderRecursionValidator.h"

namespace Shared {

bool QuilloFolderRecursionValidator::shouldScanFolder(const std::filesystem::path& url) const {
    auto folder = url;
    if (folder.filename().empty())
        folder = folder.parent_path(); // a trailing separator
    const auto name = folder.filename().string();
    if (exclusionRules_.excludes(name))
        return false;
    if (!triggers_.count(name))
        return true;
    std::error_code ec;
    // Takes an error code, so an unreadable parent does not throw; the folder is then scanned.
    return !std::filesystem::exists(
        std::filesystem::symlink_status(folder.parent_path() / "Quillo.sqlite", ec));
}

} // namespace Shared
