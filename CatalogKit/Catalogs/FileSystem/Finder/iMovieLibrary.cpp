#include "CatalogKit/Catalogs/FileSystem/Finder/iMovieLibrary.h"

#include <memory>

#include "Platform/Folders/Folders.h"

namespace CatalogKit::iMovieLibrary {

iMovieFolderScannerDelegate::iMovieFolderScannerDelegate()
    : skippedFolders{"__Temp", "__Trash", "Motion Templates", "Analysis Files", "Render Files"} {}

bool iMovieFolderScannerDelegate::shouldDescend(const std::filesystem::path& folder) {
    auto name = folder.filename();
    if (name.empty())
        name = folder.parent_path().filename();
    return !skippedFolders.count(name.string());
}

bool acceptsPath(const std::string& path) {
    auto text = path;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text).extension() == ".imovielibrary";
}

CatalogHelperConfiguration configuration(CatalogHelperConfiguration options) {
    options.update(CatalogHelperConfigurationOption::stopRecursionForFolders(
        std::make_shared<iMovieFolderScannerDelegate>()));
    return options;
}

std::string catalogName(const std::filesystem::path& catalogUrl) {
    auto text = catalogUrl.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text).stem().string();
}

std::filesystem::path identityFileURL(const std::filesystem::path& catalogUrl, const std::filesystem::path& ourRootFolder) {
    auto url = packageCatalogSidecarURL(catalogUrl, ourRootFolder);
    // Our folder, so that the identity can be created there.
    try {
        Platform::makePrivateFolder(url.parent_path());
    } catch (const std::exception&) {
        // The identity read or write reports the missing folder.
    }
    return url;
}

std::filesystem::path identityFileURL(const std::filesystem::path& catalogUrl) {
    return identityFileURL(catalogUrl, ourDataFolder());
}

std::filesystem::path ourDataFolder() {
    auto data = Platform::BaseFolders().dataHome();
    return data ? *data / "quillo" : Platform::BaseFolders().privateCacheFolder();
}

std::filesystem::path iMovieCatalogSidecarFile::sidecarURL() const {
    return identityFileURL(getCatalogURL(), ourRootFolder());
}

std::filesystem::path iMovieCatalogSidecarFile::ourRootFolder() const { return ourDataFolder(); }

} // namespace CatalogKit::iMovieLibrary
