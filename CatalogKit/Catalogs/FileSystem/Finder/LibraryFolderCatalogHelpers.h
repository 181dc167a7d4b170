#pragma once

#include <memory>
#include <string>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"

namespace CatalogKit {

// An iMovie library read as a folder: only "imovielibrary" packages, never
// entering iMovie's working folders, no sidecars, and our identity file kept
// outside the package.
class iMovieCatalogHelper : public FinderCatalogHelper {
public:
    static std::shared_ptr<iMovieCatalogHelper> make(const std::string& contentsAtPath,
                                                     const CatalogHelperConfiguration& configuration);
    CatalogType getCatalogType() const override;
    std::string getCatalogName() const override;
    std::filesystem::path sidecarURL() const override;

private:
    iMovieCatalogHelper(Parts parts, const CatalogHelperConfiguration& configuration)
        : FSCatalogHelper(parts.root.url, configuration), FinderCatalogHelper(std::move(parts), configuration) {}
};

// A Final Cut Pro bundle read as a folder, skipping its working folders and
// reading no sidecars; like the iMovie library, the bundle is never written.
class FCPFinderCatalogHelper : public FinderCatalogHelper {
public:
    static std::shared_ptr<FCPFinderCatalogHelper> make(const std::string& contentsAtPath,
                                                        const CatalogHelperConfiguration& configuration);
    CatalogType getCatalogType() const override;
    std::string getCatalogName() const override;
    std::filesystem::path sidecarURL() const override;

private:
    FCPFinderCatalogHelper(Parts parts, const CatalogHelperConfiguration& configuration)
        : FSCatalogHelper(parts.root.url, configuration), FinderCatalogHelper(std::move(parts), configuration) {}
};

// Hands the folder readers to the catalog factory and installs the Google
// Photos export test that keeps exports away from the plain folder reader.
void registerFolderCatalogReaders();

} // namespace CatalogKit
