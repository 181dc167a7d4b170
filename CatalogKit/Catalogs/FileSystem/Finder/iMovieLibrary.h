#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/CatalogIdentityFile.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"

namespace CatalogKit {

// What makes a folder reader an iMovie library reader: only "imovielibrary"
// packages, never entering iMovie's working folders, and no sidecars.
namespace iMovieLibrary {

// iMovie's working folders, skipped at any depth.
class iMovieFolderScannerDelegate : public Core::RecursiveFoldersScannerDelegate {
public:
    iMovieFolderScannerDelegate();
    explicit iMovieFolderScannerDelegate(std::set<std::string> skippedFolders)
        : skippedFolders(std::move(skippedFolders)) {}
    bool shouldDescend(const std::filesystem::path& folder) override;
    const std::set<std::string> skippedFolders;
};

// The extension is exactly "imovielibrary".
bool acceptsPath(const std::string& path);
// The options with the iMovie folder validator in place of any other one.
CatalogHelperConfiguration configuration(CatalogHelperConfiguration options);
// Family for .../Family.imovielibrary.
std::string catalogName(const std::filesystem::path& catalogUrl);

// Where the identity file of the library at `catalogUrl` lives: in our data
// folder ($XDG_DATA_HOME/quillo), made private on first use.
std::filesystem::path identityFileURL(const std::filesystem::path& catalogUrl);
std::filesystem::path identityFileURL(const std::filesystem::path& catalogUrl, const std::filesystem::path& ourRootFolder);
// Our data folder.
std::filesystem::path ourDataFolder();

// The library's identity file, kept in our own data folder: the package
// belongs to iMovie and is never written.
class iMovieCatalogSidecarFile : public FinderCatalogSidecarFile {
public:
    std::filesystem::path sidecarURL() const override;
    // Our data folder ($XDG_DATA_HOME/quillo); overridable for tests.
    virtual std::filesystem::path ourRootFolder() const;
};

} // namespace iMovieLibrary

} // namespace CatalogKit
