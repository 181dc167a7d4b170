/*
 * Checks how the reconciler matches files on disk: splitting side-car names, reading file states
 * and grouping each master with its side-cars. The file tests fill a temporary directory and
 * compare full paths, so the spelling of the returned paths matters too.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;

TEST(SideCarNames, SplitAndCompare) {
    // The folder is dropped and only the last underscore part counts, so IMG_1 keeps its own
    // underscore. The extension's case is preserved.
    EXPECT_EQ(splitSideCarName("/a/IMG_1_jpg.xmp"), (std::pair<std::string, std::optional<std::string>>{"IMG_1", "jpg"}));
    EXPECT_EQ(splitSideCarName("IMG_1_JPEG.xmp"), (std::pair<std::string, std::optional<std::string>>{"IMG_1", "JPEG"}));
    EXPECT_EQ(splitSideCarName("IMG_1.CR3.xmp"),
              (std::pair<std::string, std::optional<std::string>>{"IMG_1.CR3", std::nullopt}));
    EXPECT_TRUE(mediaExtensionsMatch("JPG", "jpeg"));
    EXPECT_TRUE(mediaExtensionsMatch("dng", "DNG"));
    EXPECT_FALSE(mediaExtensionsMatch("cr3", "jpg"));
}

TEST(AnnouncedWriteReconcilerFiles, StatesOfFilesByNormalisedPath) {
    QuilloTest::TempDir dir{"file-states"};
    auto file = dir.write("Caf\xC3\xA9/a.jpg", "12345");
    std::filesystem::create_directories(dir.path() / "folder");
    AnnouncedWriteReconciler reconciler;
    EXPECT_TRUE(reconciler.fileStates({}, true).empty());

    // Names the same file with a ./ step and an e followed by a combining accent. Both spellings
    // must collapse into one entry under the composed path; the missing file and the folder give
    // none.
    const std::string decomposed = (dir.path() / "./Cafe\xCC\x81/a.jpg").string();
    auto states = reconciler.fileStates({file.string(), decomposed, dir.file("missing.jpg"), dir.file("folder")}, false);
    ASSERT_EQ(states.size(), 1u);
    const auto& state = states.begin()->second;
    EXPECT_EQ(states.begin()->first, file.string());
    EXPECT_EQ(state.size, 5);
    EXPECT_FALSE(state.attributeDate);
    // The attribute date is filled in only when the second argument asks for it.
    EXPECT_TRUE(reconciler.fileStates({file.string()}, true).begin()->second.attributeDate);
}

TEST(AnnouncedWriteReconcilerFiles, SideCarGroupsOfMasters) {
    QuilloTest::TempDir dir{"file-groups"};
    for (const char* name : {"IMG_1.CR3", "IMG_1.xmp", "img_1.cr3.xmp", "IMG_1_jpg.xmp", "IMG_10.xmp", "IMG_1.jpg"})
        dir.write(name, "x");
    AnnouncedWriteReconciler reconciler;
    const auto raw = dir.file("IMG_1.CR3");
    const auto jpeg = dir.file("IMG_1.jpg");
    const auto lonely = dir.file("Missing/IMG_2.CR3");
    // The repeated raw path adds no group, so four inputs give three. IMG_1.xmp serves both
    // masters, a side-car naming an extension goes to its match alone, and IMG_10.xmp belongs to
    // neither.
    auto groups = reconciler.fileGroups({raw, jpeg, lonely, raw});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups.at(raw), (std::vector<std::string>{raw, dir.file("IMG_1.xmp"), dir.file("img_1.cr3.xmp")}));
    EXPECT_EQ(groups.at(jpeg), (std::vector<std::string>{jpeg, dir.file("IMG_1.xmp"), dir.file("IMG_1_jpg.xmp")}));
    EXPECT_EQ(groups.at(lonely), std::vector<std::string>{lonely});
    EXPECT_TRUE(reconciler.fileGroups({}).empty());
}

TEST(AnnouncedWriteReconcilerFiles, OffPoolRunsElsewhereAndPassesErrorsOn) {
    const auto caller = std::this_thread::get_id();
    // Returning the thread id from inside the callable proves that it ran on another thread.
    auto ran = AnnouncedWriteReconciler::offPool([] { return std::this_thread::get_id(); });
    EXPECT_NE(ran, caller);
    EXPECT_THROW(AnnouncedWriteReconciler::offPool([]() -> int { throw std::out_of_range("helper"); }),
                 std::out_of_range);
}
