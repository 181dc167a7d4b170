/*
 * Checks where the data folders are placed, for the default root under Pictures and for a root
 * chosen in the settings. Each test works in its own temporary tree, and DataLocations reads the
 * chosen root from the same settings store the test writes to. The default root is created on
 * demand, while a chosen root that is unusable raises an error.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Foundation/UUID.h"
#include "Shared/Config/InstancePrefKeys.h"
#include "Shared/Config/RootFolder.h"

using namespace Shared;
namespace fs = std::filesystem;

namespace {
// Declaration order matters: defaults needs base, and locations needs both. Only Pictures is
// created up front, so a Quillo folder in it must come from the code under test.
struct Fixture {
    fs::path base = fs::temp_directory_path() / ("root-" + Platform::UUID().uuidString());
    Platform::UserDefaults defaults{"io.tavik.Quillo", base / "config"};
    DataLocations locations{defaults, base / "Pictures"};
    Fixture() { fs::create_directories(base / "Pictures"); }
    ~Fixture() { fs::remove_all(base); }
};
} // namespace

TEST(RootFolder, DefaultIsCreatedInPictures) {
    Fixture f;
    auto root = f.locations.quilloRootFolderURL();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, fs::canonical(f.base / "Pictures/Quillo"));
    EXPECT_TRUE(fs::is_directory(*root));
    EXPECT_EQ(f.locations.quilloRootFolderURL("db.sqlite"), *root / "db.sqlite");
    EXPECT_EQ(f.locations.thumbnailsFolderURL(), *root / "Thumbnails");
}

TEST(RootFolder, MissingOrPlainFileChosenRootIsAnErrorNeverTheDefault) {
    Fixture f;
    InstancePrefKeys::QuilloRootFolder.set(f.defaults, f.base / "unmounted/Quillo");
    try {
        f.locations.thumbnailsFolderURL();
        FAIL();
    } catch (const QuilloConfigurationError& e) {
        EXPECT_EQ(e.code(), QuilloConfigurationError::Code::invalidRootFolder);
        EXPECT_EQ(e.path(), (f.base / "unmounted/Quillo").string());
    }
    // The failed call must not have created the default folder as a substitute.
    EXPECT_FALSE(fs::exists(f.base / "Pictures/Quillo"));
    // The temporary stream is closed at the end of the statement, so the file exists when it is
    // chosen as root.
    std::ofstream(f.base / "file") << "x";
    InstancePrefKeys::QuilloRootFolder.set(f.defaults, f.base / "file");
    EXPECT_THROW(f.locations.quilloRootFolderURL(), QuilloConfigurationError);
}

TEST(RootFolder, LinksResolvedOnlyWhereDocumented) {
    Fixture f;
    fs::create_directories(f.base / "real/Thumbs");
    fs::create_directories(f.base / "real/CloudsReal");
    fs::create_directory_symlink(f.base / "real", f.base / "link");
    fs::create_directory_symlink(f.base / "real/Thumbs", f.base / "real/Thumbnails");
    fs::create_directory_symlink(f.base / "real/CloudsReal", f.base / "real/Clouds");
    InstancePrefKeys::QuilloRootFolder.set(f.defaults, f.base / "link");
    // The root itself is returned as chosen, with the link unresolved; the paths below it start
    // from the resolved root.
    EXPECT_EQ(f.locations.quilloRootFolderURL(), f.base / "link");
    // The Thumbnails link is followed to Thumbs, whereas the Clouds link below keeps its own name.
    // The empty last component there adds a trailing separator.
    EXPECT_EQ(f.locations.thumbnailsFolderURL(), fs::canonical(f.base / "real/Thumbs"));
    EXPECT_EQ(f.locations.cloudsFolderURL(), fs::canonical(f.base / "real") / "Clouds" / "");
    EXPECT_EQ(f.locations.searchIndexURL(), fs::canonical(f.base / "real") / "index.search");
    EXPECT_EQ(f.locations.integritySubfolderURL("abc"), fs::canonical(f.base / "real") / "Integrity/abc/");
    // A name that would climb out of the Integrity folder is refused.
    EXPECT_THROW(f.locations.integritySubfolderURL("../x"), std::invalid_argument);
}

TEST(RootFolder, RemoveThumbnailsFolder) {
    Fixture f;
    // Nothing has created the folder yet, and removing an absent one is an error rather than a
    // no-op.
    EXPECT_THROW(f.locations.removeThumbnailsFolder(), fs::filesystem_error);
    auto thumbs = *f.locations.thumbnailsFolderURL();
    fs::create_directories(thumbs / "a");
    f.locations.removeThumbnailsFolder();
    EXPECT_FALSE(fs::exists(thumbs));
}
