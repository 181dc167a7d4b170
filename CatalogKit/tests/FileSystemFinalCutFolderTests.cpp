#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/FCPFinderCatalogHelper.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

TEST(FileSystemFinalCutFolder, BundlesOnlyAndTheirNames) {
    EXPECT_TRUE(FCPFinderCatalog::acceptsPath("/Volumes/Media/Wedding.fcpbundle"));
    EXPECT_TRUE(FCPFinderCatalog::acceptsPath("/Volumes/Media/Wedding.fcpbundle/"));
    EXPECT_FALSE(FCPFinderCatalog::acceptsPath("/Volumes/Media/Wedding.FCPBUNDLE"));
    EXPECT_FALSE(FCPFinderCatalog::acceptsPath("/Volumes/Media/Wedding"));
    EXPECT_EQ(FCPFinderCatalog::catalogName("/Volumes/Media/Wedding.fcpbundle"), "Wedding");
    EXPECT_EQ(FCPFinderCatalog::catalogType(), CatalogType::finalCutPro());
}

TEST(FileSystemFinalCutFolder, TheWalkSkipsWorkingFoldersAtAnyDepth) {
    QuilloTest::TempDir dir;
    const auto bundle = dir / "Wedding.fcpbundle";
    dir.write("Wedding.fcpbundle/Event/Original Media/a.mov", "a");
    dir.write("Wedding.fcpbundle/Event/Render Files/r.mov", "r");
    dir.write("Wedding.fcpbundle/__Temp/t.mov", "t");
    dir.write("Wedding.fcpbundle/Event/Analysis Files/x.jpg", "x");
    dir.write("Wedding.fcpbundle/Event/Render Files Old/k.mov", "k");

    struct Other : Core::RecursiveFoldersScannerDelegate {
        bool shouldDescend(const fs::path&) override { return true; }
    };
    CatalogHelperConfiguration given{CatalogHelperConfigurationOption::stopRecursionForFolders(std::make_shared<Other>())};
    const auto configuration = FCPFinderCatalog::configuration(given);
    ASSERT_EQ(configuration.size(), 1u);
    auto delegate = configuration[0].validator();
    ASSERT_TRUE(std::dynamic_pointer_cast<FinalCutFolderScannerDelegate>(delegate));

    Core::RecursiveFoldersScanner scanner(bundle, Core::RecursiveFoldersScanner::defaultResourceKeys(), delegate);
    scanner.scan();
    std::set<std::string> names;
    for (const auto& f : scanner.files)
        names.insert(f.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.mov", "k.mov"}));
}
