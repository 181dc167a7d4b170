/*
 * Moves real files into trash folders below a temporary directory and checks where they land, what
 * the information files say and what is left alone. The trash takes its folder, user id, clock and
 * volume lookups as options, so the tests fix the date and pretend that an item is on the home
 * volume or on another one without mounting anything. The last tests check the mount lookup on the
 * real file system and the path encoding by itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Platform/Trash/Trash.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch
// with the expected content.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-03-04 05:06:07 in local time, whatever the zone of the machine.
Date fixedLocalDate() {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    // A negative value makes mktime work out whether daylight time applies; a fixed 0 or 1 could
    // move the hour in some zones.
    local.tm_isdst = -1;
    return Platform::Date(std::chrono::seconds(std::mktime(&local)));
}

// The order of the members matters: trash reads dir while it is constructed, and dir is destroyed
// last. The callback that returns true keeps items in the home trash; the tests for other volumes
// return false there.
struct HomeTrash {
    QuilloTest::TempDir dir{"quillo-trash"};
    Trash trash{Trash::Options{
        dir / "data/Trash", ::geteuid(), fixedLocalDate, [](const fs::path&) { return true; }, {}}};
    fs::path trashFolder() const { return dir / "data/Trash"; }
};

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The mask drops the file type bits. st starts zeroed, so a failed lstat gives mode 0 and
    // cannot pass for 0700.
    return st.st_mode & 07777;
}

} // namespace

TEST(TrashTests, HomeTrashMovesTheItemAndRecordsWhereItCameFrom) {
    HomeTrash home;
    auto item = home.dir.write("photos/My Photo #1.jpg", "pixels");

    auto trashed = home.trash.trashItem(item);

    EXPECT_EQ(trashed, home.trashFolder() / "files/My Photo #1.jpg");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(contentOf(trashed), "pixels");
    EXPECT_EQ(contentOf(home.trashFolder() / "info/My Photo #1.jpg.trashinfo"),
              "[Trash Info]\nPath=" + trashInfoPathEncoding(item.string()) +
                  "\nDeletionDate=2026-03-04T05:06:07\n");
    // The comparison above uses the encoder on its expected side too, so this literal catches an
    // encoder that leaves names unchanged.
    EXPECT_NE(trashInfoPathEncoding(item.string()).find("My%20Photo%20%231.jpg"), std::string::npos);
    // The empty entry stands for the trash folder itself.
    for (const char* folder : {"", "files", "info"})
        EXPECT_EQ(modeOf(home.trashFolder() / folder), 0700u) << folder;
}

TEST(TrashTests, NamesAlreadyInTheTrashAreNeverOverwritten) {
    HomeTrash home;
    home.trash.trashItem(home.dir.write("a/IMG.jpg", "first"));
    home.trash.trashItem(home.dir.write("b/IMG.jpg", "second"));
    // A leftover file without its information file still holds its name.
    home.dir.write("data/Trash/files/IMG 3.jpg", "orphan");
    // Numbers start at 2 and go before the extension. IMG.jpg and IMG 2.jpg are taken and the
    // orphan holds IMG 3.jpg, so this item gets 4.
    auto fourth = home.trash.trashItem(home.dir.write("c/IMG.jpg", "third"));

    EXPECT_EQ(contentOf(home.trashFolder() / "files/IMG.jpg"), "first");
    EXPECT_EQ(contentOf(home.trashFolder() / "files/IMG 2.jpg"), "second");
    EXPECT_EQ(contentOf(home.trashFolder() / "files/IMG 3.jpg"), "orphan");
    // A name that was tried and found taken must not leave an information file behind.
    EXPECT_FALSE(fs::exists(home.trashFolder() / "info/IMG 3.jpg.trashinfo"));
    EXPECT_EQ(fourth, home.trashFolder() / "files/IMG 4.jpg");
    EXPECT_EQ(contentOf(fourth), "third");
    EXPECT_TRUE(fs::exists(home.trashFolder() / "info/IMG 4.jpg.trashinfo"));
}

TEST(TrashTests, FoldersAndLinksAreMovedAsTheyAre) {
    HomeTrash home;
    home.dir.write("album/inside.txt", "x");
    auto target = home.dir.write("target.txt", "kept");
    fs::create_symlink(target, home.dir / "link");

    auto folder = home.trash.trashItem(home.dir / "album");
    // The link itself has to move; following it would carry target.txt away instead.
    auto link = home.trash.trashItem(home.dir / "link");

    EXPECT_EQ(contentOf(folder / "inside.txt"), "x");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentOf(target), "kept");
}

TEST(TrashTests, ItemsOnOtherVolumesGoToTheTrashOfTheirMount) {
    QuilloTest::TempDir dir{"quillo-trash"};
    const auto top = dir.mkdir("volume");
    Trash trash{Trash::Options{dir / "home/Trash", ::geteuid(), fixedLocalDate,
                               [](const fs::path&) { return false; },
                               [top](const fs::path&) { return top; }}};
    auto item = dir.write("volume/shoot/raw.dng", "raw");

    auto trashed = trash.trashItem(item);

    const auto volumeTrash = top / (".Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(trashed, volumeTrash / "files/raw.dng");
    EXPECT_EQ(modeOf(volumeTrash), 0700u);
    // Paths in a volume's trash are relative to its top folder. The newlines on both sides make
    // the match cover the whole line, so an absolute path would fail.
    EXPECT_NE(contentOf(volumeTrash / "info/raw.dng.trashinfo").find("\nPath=shoot/raw.dng\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "home/Trash"));
}

TEST(TrashTests, AVolumeTrashThatIsNotOurFolderIsRefused) {
    QuilloTest::TempDir dir{"quillo-trash"};
    const auto top = dir.mkdir("volume");
    const auto uid = ::geteuid();
    // Seen through stat this is an ordinary directory; only a check that does not follow links can
    // tell the difference.
    fs::create_directory_symlink(dir.mkdir("elsewhere"), top / (".Trash-" + std::to_string(uid)));
    Trash trash{Trash::Options{dir / "home/Trash", uid, fixedLocalDate, [](const fs::path&) { return false; },
                               [top](const fs::path&) { return top; }}};
    auto item = dir.write("volume/a.jpg", "a");

    try {
        trash.trashItem(item);
        FAIL() << "a planted link must not be used";
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), TrashError::Code::noTrashFolder);
    }
    // A refusal must come before any change: the item stays in place and nothing is written
    // through the link.
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(TrashTests, AMissingItemIsATypedError) {
    HomeTrash home;
    try {
        home.trash.trashItem(home.dir / "missing.jpg");
        FAIL();
    } catch (const TrashError& error) {
        EXPECT_EQ(error.code(), TrashError::Code::itemNotFound);
    }
}

TEST(TrashTests, MountTopDirectoryStaysOnTheDeviceOfThePath) {
    QuilloTest::TempDir dir{"quillo-trash"};
    auto deep = dir.mkdir("a/b/c");
    auto top = mountTopDirectory(deep);
    struct stat of {
    }, at{}, above{};
    ::stat(deep.c_str(), &of);
    ::stat(top.c_str(), &at);
    EXPECT_EQ(of.st_dev, at.st_dev);
    // rfind from position 0 is a prefix test, so top must be deep itself or one of its ancestors.
    EXPECT_EQ(deep.string().rfind(top.string(), 0), 0u) << top;
    // The root has no parent to compare with. Elsewhere the parent must be on another device, or
    // the search stopped too early.
    if (top != top.root_path()) {
        ::stat(top.parent_path().c_str(), &above);
        EXPECT_NE(above.st_dev, at.st_dev);
    }
}

TEST(TrashTests, InfoPathsArePercentEncoded) {
    // Encoding works on bytes, so the two UTF-8 bytes of é become %C3%A9. Slashes and the
    // characters - _ . ~ stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/a b.jpg", "/home/u/a%20b.jpg"}, {"/x/100%.png", "/x/100%25.png"},
        {"/x/caf\xc3\xa9", "/x/caf%C3%A9"},       {"rel/line\nbreak", "rel/line%0Abreak"},
        {"/plain-name_1.~", "/plain-name_1.~"},
    };
    for (const auto& [path, encoded] : cases)
        EXPECT_EQ(trashInfoPathEncoding(path), encoded);
}
