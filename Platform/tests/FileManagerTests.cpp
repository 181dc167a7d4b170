#include <gtest/gtest.h>

#include <fstream>

#include "Platform/FileManager/FileManager.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(FileManager, MovesAFileOrFolderToAFreeName) {
    QuilloTest::TempDir dir;
    dir.write("a.txt", "A");
    dir.write("folder/inner.txt", "I");
    Platform::moveItemWithoutReplacing(dir / "a.txt", dir / "b.txt");
    Platform::moveItemWithoutReplacing(dir / "folder", dir / "renamed");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(contents(dir / "b.txt"), "A");
    EXPECT_EQ(contents(dir / "renamed/inner.txt"), "I");
}

TEST(FileManager, NeverReplacesWhatIsAtTheDestination) {
    QuilloTest::TempDir dir;
    dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* target : {"b.txt", "dangling"}) {
        try {
            Platform::moveItemWithoutReplacing(dir / "a.txt", dir / target);
            FAIL() << "replaced " << target;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EEXIST) << target;
        }
    }
    EXPECT_EQ(contents(dir / "a.txt"), "A");
    EXPECT_EQ(contents(dir / "b.txt"), "B");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(FileManager, AMissingSourceIsAnError) {
    QuilloTest::TempDir dir;
    try {
        Platform::moveItemWithoutReplacing(dir / "missing", dir / "b");
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    EXPECT_FALSE(Platform::itemExists(dir / "b"));
}
