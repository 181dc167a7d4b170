#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"

#include "CatalogKit/Catalogs/CatalogHelperFactory.h"
#include "CatalogKit/Catalogs/FileSystem/FCPFinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/iMovieLibrary.h"

namespace CatalogKit {

std::shared_ptr<iMovieCatalogHelper> iMovieCatalogHelper::make(const std::string& contentsAtPath,
                                                               const CatalogHelperConfiguration& configuration) {
    if (!iMovieLibrary::acceptsPath(contentsAtPath))
        return nullptr;
    auto parts = prepare(contentsAtPath);
    if (!parts)
        return nullptr;
    std::shared_ptr<iMovieCatalogHelper> reader(
        new iMovieCatalogHelper(std::move(*parts), iMovieLibrary::configuration(configuration)));
    reader->clearSideCarKinds();
    return reader;
}

CatalogType iMovieCatalogHelper::getCatalogType() const { return CatalogType::iMovie(); }

std::string iMovieCatalogHelper::getCatalogName() const { return iMovieLibrary::catalogName(getCatalogURL()); }

std::filesystem::path iMovieCatalogHelper::sidecarURL() const {
    return iMovieLibrary::identityFileURL(getCatalogURL());
}

std::shared_ptr<FCPFinderCatalogHelper> FCPFinderCatalogHelper::make(const std::string& contentsAtPath,
                                                                     const CatalogHelperConfiguration& configuration) {
    if (!FCPFinderCatalog::acceptsPath(contentsAtPath))
        return nullptr;
    auto parts = prepare(contentsAtPath);
    if (!parts)
        return nullptr;
    std::shared_ptr<FCPFinderCatalogHelper> reader(
        new FCPFinderCatalogHelper(std::move(*parts), FCPFinderCatalog::configuration(configuration)));
    reader->clearSideCarKinds();
    return reader;
}

CatalogType FCPFinderCatalogHelper::getCatalogType() const { return FCPFinderCatalog::catalogType(); }

std::string FCPFinderCatalogHelper::getCatalogName() const { return FCPFinderCatalog::catalogName(getCatalogURL()); }

std::filesystem::path FCPFinderCatalogHelper::sidecarURL() const {
    return iMovieLibrary::identityFileURL(getCatalogURL());
}

void registerFolderCatalogReaders() {
    using R = CatalogHelperFactory::Reader;
    CatalogHelperFactory::registerReader(
        R::FinderCatalogHelper, [](const std::filesystem::path& location, const CatalogHelperConfiguration& c) {
            return std::static_pointer_cast<CatalogHelper>(FinderCatalogHelper::make(location.string(), c));
        });
    CatalogHelperFactory::registerReader(
        R::iMovieCatalogHelper, [](const std::filesystem::path& location, const CatalogHelperConfiguration& c) {
            return std::static_pointer_cast<CatalogHelper>(iMovieCatalogHelper::make(location.string(), c));
        });
    CatalogType::setGooglePhotosExportDetector(
        [](const std::string& folder) { return FSCatalogHelperDetector::detectGooglePhotosExport(folder); });
}

} // namespace CatalogKit
