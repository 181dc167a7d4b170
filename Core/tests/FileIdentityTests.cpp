#include <fstream>

#include <gtest/gtest.h>

#include "Core/FileIdentity/FileIdentity.h"
#include "ImageTestSupport.h"

using namespace Core;

TEST(FileIdentity, ResourceValuesRules) {
    FileIdentity::URLResourceValues both;
    both.fileContentIdentifier = 42;
    both.fileIdentifier = 7;
    EXPECT_EQ(both.fileSystemIdentifier(), "42");
    FileIdentity::URLResourceValues raw;
    raw.allValues[ResourceKey::fileIdentifier] = -1;
    EXPECT_EQ(raw.fileSystemIdentifier(), "18446744073709551614");
    raw.allValues[ResourceKey::fileIdentifier] = "opaque";
    EXPECT_EQ(raw.fileSystemIdentifier(), "opaque");
    raw.allValues[ResourceKey::fileIdentifier] = 1.5;
    EXPECT_FALSE(raw.fileSystemIdentifier());
}

TEST(FileIdentity, FilesGetStableIdentifiersAndUnreadableOnesDoNotCollide) {
    ImageTest::Folder folder;
    auto file = folder / "a.txt";
    std::ofstream(file) << "x";
    auto id = FileIdentity::fileIdentifier(file);
    EXPECT_EQ(id, FileIdentity::fileIdentifier(file));
    EXPECT_EQ(id, FileIdentity::fileIdentifier(file, FileIdentity::URLResourceValues::read(file)));
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    EXPECT_NE(FileIdentity::fileIdentifier(folder / "dangling").substr(0, 2), "0-");
    auto missingA = FileIdentity::fileIdentifier(folder / "missing-a");
    auto missingB = FileIdentity::fileIdentifier(folder / "missing-b");
    EXPECT_EQ(missingA.substr(0, 2), "0-");
    EXPECT_NE(missingA, missingB);
    EXPECT_EQ(missingA, FileIdentity::fileIdentifier(folder / "missing-a"));
}

TEST(FileIdentity, VolumesAttributesAndTypes) {
    ImageTest::Folder folder;
    auto file = folder / "p.JPG";
    std::ofstream(file) << "abc";
    EXPECT_FALSE(FileIdentity::isNetworkDrive(file));
    EXPECT_EQ(FileIdentity::getFileAttributes(file)["NSFileSize"], 3);
    EXPECT_TRUE(FileIdentity::getFileAttributes(folder / "none").empty());
    EXPECT_EQ(FileIdentity::typeIdentifier(file), "public.jpeg");
    EXPECT_FALSE(FileIdentity::typeIdentifier(folder / "none"));
    EXPECT_TRUE(FileIdentity::availableCapacityForImportantUsage(folder.path().string()));
    EXPECT_THROW(FileIdentity::availableCapacityForImportantUsage((folder / "none").string()),
                 std::system_error);
}

TEST(FileIdentity, VolumePrefixTable) {
    const std::pair<const char*, const char*> cases[] = {{"/Volumes/Photos/2020/a.jpg", "/2020/a.jpg"},
                                                         {"/Volumes/Photos/", "/"},
                                                         {"/Volumes/Photos", ""},
                                                         {"/Volumes/", "/Volumes/"},
                                                         {"/Users/a", "/Users/a"},
                                                         {"/Volumes/Disk/x/../y/", "/y/"}};
    for (auto [in, out] : cases)
        EXPECT_EQ(FileIdentity::removingVolumePrefix(in), out) << in;
}

TEST(FileIdentity, NameBasedIdentifiers) {
    auto a = FileIdentity::sha256Identifier("ab", "c");
    EXPECT_EQ(a, FileIdentity::sha256Identifier("a", "bc"));
    EXPECT_NE(a, FileIdentity::sha256Identifier("a", "bd"));
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '5');
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos);
}
