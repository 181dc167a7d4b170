#pragma once

// The check of a catalog or folder before it becomes a source; every
// outcome is dispatched as preflight actions. Folders are checked here in
// full: a folder inside the application's data folder is refused, one that
// is or lies inside a watched folder is reported, and one that holds folder
// sources asks the user first. Catalog files go to `catalogCheck`, the
// checks that need the catalog's reader. Stateless; one check per call.

#include <functional>
#include <memory>
#include <optional>

#include "SourceIngestion/Preflight/Flux/PreflightEffect.h"

namespace CatalogKit {
class CatalogHelper;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReader;
class FileSystemPermissionCenter;
class SharedSourceRepository;
class SourceIngestionModuleConfig;

class PreflightService final : public PreflightChecking {
public:
    using Dispatch = PreflightDialogView::Dispatch;
    using CatalogCheck = std::function<bool(const std::filesystem::path& url, const std::optional<std::string>& with,
                                            const CatalogKit::CatalogType& catalogType, bool displayErrors,
                                            PreflightMode mode)>;

    PreflightService(std::shared_ptr<const SourceIngestionModuleConfig> config, Dispatch dispatcher,
                     std::shared_ptr<SharedSourceRepository> sharedSourceRepository, CatalogCheck catalogCheck = nullptr);

    bool checkCatalogBeforeIngest(const std::filesystem::path& url, const std::optional<std::string>& with,
                                  const CatalogKit::CatalogType& catalogType, bool displayErrors,
                                  PreflightMode mode) override;

    // The checks of a catalog file or package, through its reader.
    struct CatalogReaders {
        std::function<std::shared_ptr<CatalogReader>(const std::filesystem::path&)> readerFor;
        std::function<void(const std::filesystem::path&)> release;
        std::shared_ptr<FileSystemPermissionCenter> permissionCenter;
        std::shared_ptr<Platform::Logger> logger;
    };
    static CatalogCheck catalogCheck(Dispatch dispatcher, std::shared_ptr<SharedSourceRepository> sources,
                                     CatalogReaders readers);

    // The warning lines of an opened catalog, in order: offline volumes, missing root folders.
    static std::vector<PreflightMessageLine> warningLines(CatalogKit::CatalogHelper& helper, Platform::Logger& logger);

private:
    bool checkFolder(const std::filesystem::path& url, const std::optional<std::string>& with,
                     const CatalogKit::CatalogType& catalogType, bool displayErrors);

    std::shared_ptr<const SourceIngestionModuleConfig> config_;
    Dispatch dispatcher_;
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository_;
    CatalogCheck catalogCheck_;
};

// Whether `inner` lies within the folder `outer`: as texts, the folder with
// a trailing "/" and the item with one when it is an existing folder.
bool liesWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

} // namespace SourceIngestion
