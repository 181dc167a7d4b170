#include "CatalogKit/Catalogs/FileSystem/FCPFinderCatalogHelper.h"

namespace CatalogKit {

FinalCutFolderScannerDelegate::FinalCutFolderScannerDelegate()
    : FinalCutFolderScannerDelegate({"__Temp", "__Trash", "Motion Templates", "Analysis Files", "Render Files"}) {}

bool FinalCutFolderScannerDelegate::shouldDescend(const std::filesystem::path& folder) {
    auto name = folder.filename();
    if (name.empty())
        name = folder.parent_path().filename();
    return skippedFolders.count(name.string()) == 0;
}

namespace FCPFinderCatalog {

bool acceptsPath(const std::string& path) {
    auto p = std::filesystem::path(path);
    if (!p.has_filename())
        p = p.parent_path();
    return p.extension() == ".fcpbundle";
}

CatalogHelperConfiguration configuration(CatalogHelperConfiguration given) {
    given.update(CatalogHelperConfigurationOption::stopRecursionForFolders(
        std::make_shared<FinalCutFolderScannerDelegate>()));
    return given;
}

CatalogType catalogType() { return CatalogType::finalCutPro(); }

std::string catalogName(const std::filesystem::path& root) {
    auto p = root;
    if (!p.has_filename())
        p = p.parent_path();
    return p.stem().string();
}

} // namespace FCPFinderCatalog

} // namespace CatalogKit
