#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"

namespace Core {
class RecursiveFoldersScannerDelegate;
} // namespace Core

namespace CatalogKit {

enum class ParsedUrlType { Media = 0, SideCar = 1, Folder = 2 };

// What the fast test needs of a folder catalog; it loads nothing else.
struct FinderFastChangeInputs {
    std::filesystem::path rootUrl;
    std::string catalogName;
    // The validator of the catalog's stopRecursionForFolders option, if any.
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> delegate;
    // Reloads the stored snapshot (none when there is none); an error is the caller's.
    std::function<std::optional<FinderCatalogIntegrity>()> loadSnapshot;
    // The date changes are counted from (shown in log lines only).
    std::function<Platform::Date(Platform::Date)> referenceDate;
    // Whether a lower-case extension is one of the sidecar kinds read.
    std::function<bool(const std::string&)> isSideCarExtension;
};

// One walk of the folder tree against the snapshot, stopped at the first
// definite change. Files whose state matches what the application announced
// for its own writes (`explained`, by normalized path) do not by themselves
// require a synchronisation and are reported back. The checks are in-memory
// look-ups made on the calling thread as the walk delivers entries.
NeedSyncResult computeNeedSyncFast(const FinderFastChangeInputs& inputs, Platform::Date since,
                                   const std::map<std::string, ExplainedFileState>& explained = {});

} // namespace CatalogKit
