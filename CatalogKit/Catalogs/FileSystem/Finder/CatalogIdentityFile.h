#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogSidecar.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"

namespace CatalogKit {

enum class SidecarFiles { sidecarFile };
// ".tavik-uuid.json".
std::string rawValue(SidecarFiles file);
std::optional<SidecarFiles> sidecarFilesFromRaw(const std::string& raw);

// The identity file of a folder catalog: ".tavik-uuid.json" in its root folder.
class FinderCatalogSidecarFile : public virtual HasCatalogSidecarFile {
public:
    std::filesystem::path sidecarURL() const override;
    bool sidecarExists() const override;
    // None when there is no file; throws when it cannot be read or decoded.
    std::optional<CatalogSidecar> readSidecarFile() const;
};

// Where the identity file of a catalog inside another application's package
// lives: in our own data folder, named after the package path, so that the
// package itself is never written.
std::filesystem::path packageCatalogSidecarURL(const std::filesystem::path& packagePath,
                                               const std::filesystem::path& ourRootFolder);

// The folder scanner's delegate of the folder reader: asks the folder
// validator of the reader's options, and enters every folder without one.
class SequenceAwareRecursionDelegate : public Core::RecursiveFoldersScannerDelegate {
public:
    SequenceAwareRecursionDelegate(std::shared_ptr<Core::RecursiveFoldersScannerDelegate> wrapped,
                                   std::function<void(const std::filesystem::path&)> onSequenceFolderFound)
        : wrapped(std::move(wrapped)), onSequenceFolderFound(std::move(onSequenceFolderFound)) {}

    bool shouldDescend(const std::filesystem::path& folder) override {
        return wrapped ? wrapped->shouldDescend(folder) : true;
    }

    const std::shared_ptr<Core::RecursiveFoldersScannerDelegate> wrapped;
    const std::function<void(const std::filesystem::path&)> onSequenceFolderFound;
};

} // namespace CatalogKit
