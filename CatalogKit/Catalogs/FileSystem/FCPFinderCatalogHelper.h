#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/CatalogType.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"

namespace CatalogKit {

// Keeps a folder walk out of a Final Cut Pro bundle's working folders.
class FinalCutFolderScannerDelegate : public Core::RecursiveFoldersScannerDelegate {
public:
    FinalCutFolderScannerDelegate();
    explicit FinalCutFolderScannerDelegate(std::set<std::string> skippedFolders)
        : skippedFolders(std::move(skippedFolders)) {}
    // False for a folder named exactly like one of the skipped ones.
    bool shouldDescend(const std::filesystem::path& folder) override;

    const std::set<std::string> skippedFolders;
};

// What the folder reader of a Final Cut Pro bundle changes: it accepts only a
// path ending in ".fcpbundle", walks with the delegate above, reads no
// sidecars and presents itself as a Final Cut Pro catalog.
namespace FCPFinderCatalog {
bool acceptsPath(const std::string& path);
// The configuration with the Final Cut delegate in place of any other one.
CatalogHelperConfiguration configuration(CatalogHelperConfiguration given);
CatalogType catalogType();
// The root's last component without its extension.
std::string catalogName(const std::filesystem::path& root);
} // namespace FCPFinderCatalog

} // namespace CatalogKit
