#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogHelperFactory.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;
using Option = CatalogHelperConfigurationOption;

TEST(FinderLibraryReaders, AnIMovieLibrarySkipsItsWorkingFoldersAndSidecars) {
    QuilloTest::TempDir dir;
    const auto library = dir.path() / "Family.imovielibrary";
    dir.write("Family.imovielibrary/Media/still.jpg", "x");
    dir.write("Family.imovielibrary/Media/still.xmp", "<x/>");
    dir.write("Family.imovielibrary/Render Files/frame.jpg", "x");
    dir.write("Family.imovielibrary/Media/deep/__Trash/old.jpg", "x");
    dir.write("Other.IMOVIELIBRARY/a.jpg", "x");
    dir.write("Work.fcpbundle/a.jpg", "x");

    EXPECT_FALSE(iMovieCatalogHelper::make((dir.path() / "Other.IMOVIELIBRARY").string(), {}));
    EXPECT_FALSE(iMovieCatalogHelper::make((dir.path() / "Work.fcpbundle").string(), {}));
    CatalogHelperConfiguration asked{Option::finderFilterOnSideCar({SideCarType::xmp})};
    auto reader = iMovieCatalogHelper::make(library.string(), asked);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->sideCarTypeToParse().empty());
    EXPECT_FALSE(reader->hasSideCarFiltering());
    EXPECT_EQ(reader->getCatalogType(), CatalogType::iMovie());
    EXPECT_EQ(reader->getCatalogName(), "Family");
    ASSERT_TRUE(reader->load(CatalogLoadingHint::standard));
    const auto masters = reader->mastersById();
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(masters.begin()->second.url.filename(), "still.jpg");
    EXPECT_TRUE(masters.begin()->second.sideCars.empty());
    // Our identity file never goes inside the package.
    EXPECT_FALSE(reader->sidecarURL().string().starts_with(library.string()));
}

TEST(FinderLibraryReaders, AFinalCutBundleTakesOnlyItsOwnExtension) {
    QuilloTest::TempDir dir;
    dir.write("Work.fcpbundle/Event/clip.jpg", "x");
    dir.write("Work.fcpbundle/Render Files/r.jpg", "x");
    EXPECT_FALSE(FCPFinderCatalogHelper::make(dir.path().string(), {}));
    auto reader = FCPFinderCatalogHelper::make((dir.path() / "Work.fcpbundle").string(), {});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getCatalogType(), CatalogType::finalCutPro());
    EXPECT_EQ(reader->getCatalogName(), "Work");
    ASSERT_TRUE(reader->load(CatalogLoadingHint::standard));
    EXPECT_EQ(reader->mastersById().size(), 1u);
    EXPECT_FALSE(reader->sidecarURL().string().starts_with((dir.path() / "Work.fcpbundle").string()));
}

TEST(FinderLibraryReaders, TheFactoryMakesFolderReadersOnceRegistered) {
    QuilloTest::TempDir dir;
    dir.write("photos/a.jpg", "x");
    registerFolderCatalogReaders();
    auto reader = CatalogHelperFactory::getCatalogHelper((dir.path() / "photos").string(), {});
    ASSERT_TRUE(std::dynamic_pointer_cast<FinderCatalogHelper>(reader));
    EXPECT_TRUE(std::dynamic_pointer_cast<HasIncrementalVersions>(reader));
    EXPECT_TRUE(std::dynamic_pointer_cast<HasFastPartialLoading>(reader));
    EXPECT_TRUE(std::dynamic_pointer_cast<FastCatalogHelperChangeComparable>(reader));
}

TEST(FinderLibraryReaders, NoPreviewIndexWithoutTheEditorsSideCarsAndClosingTwiceIsHarmless) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    auto reader = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->on1PreviewDatabases());
    reader->close();
    reader->close();
    EXPECT_FALSE(reader->on1PreviewDatabases());
}
