/*
 * Covers the small helpers for collections, binary data and files, mostly at their edges: empty
 * input, zero counts, ties, malformed text and names already taken. The file tests work in a
 * temporary folder of their own. Two of them also point an XDG variable at that folder, which
 * changes the environment of the whole process until the test ends. The helpers that find a free
 * name also create it, so in that test each result depends on the calls before it.
 */
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "Core/BinaryData/BinaryData.h"
#include "Core/Collections/CollectionUtilities.h"
#include "Core/FileHelpers/FileHelpers.h"
#include "ImageTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Workspace/Workspace.h"

using namespace Core;
namespace C = Core::Collections;
namespace fs = std::filesystem;

TEST(Collections, ChunksDuplicatesAndKeys) {
    std::vector<int> five{1, 2, 3, 4, 5};
    EXPECT_EQ(C::chunked(five, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    // A chunk size of zero gives the whole input as one chunk.
    EXPECT_EQ(C::chunked(five, 0), (std::vector<std::vector<int>>{five}));
    EXPECT_TRUE(C::chunked(std::vector<int>{}, 3).empty());
    // The first occurrence stays and the order is kept.
    EXPECT_EQ(C::removingDuplicates(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    std::vector<std::pair<char, int>> pairs{{'a', 1}, {'b', 2}, {'a', 3}};
    auto keyed = C::keyed(pairs, [](const auto& p) { return p.first; });
    // When a key repeats, the last element wins: 'a' maps to 3, not 1.
    EXPECT_EQ(keyed.at('a').second, 3);
    EXPECT_EQ(C::removingDuplicates(pairs, [](const auto& p) { return p.first; }).size(), 2u);
}

TEST(Collections, ExtremesSplitsAndMedians) {
    auto m = C::minWithIndex(std::vector<double>{2.0, 1.0, 1.0});
    EXPECT_EQ(m->first, 1.0);
    // On a tie the first position wins, so the index is 1 and not 2.
    EXPECT_EQ(m->second, 1);
    EXPECT_FALSE(C::minWithIndex(std::vector<double>{}));
    // NaN is skipped. Every ordered comparison with NaN is false, so a plain scan starting from
    // the first element would never move off it.
    EXPECT_EQ(C::minWithIndex(std::vector<double>{NAN, 4.0})->second, 1);
    EXPECT_EQ(C::maxWithIndex(std::vector<double>{NAN, 4.0, 9.0})->second, 2);
    auto parts = C::split(std::vector<int>(10, 1), 3);
    ASSERT_EQ(parts.size(), 3u);
    // The last part takes the remainder: 10 elements in 3 parts are 3, 3 and 4.
    EXPECT_EQ(parts[2].size(), 4u);
    // The requested number of parts is not always reached: 12 gives 10 parts, as none is empty,
    // and 6 gives 5.
    EXPECT_EQ(C::split(std::vector<int>(10, 1), 12).size(), 10u);
    EXPECT_EQ(C::split(std::vector<int>(10, 1), 6).size(), 5u);
    EXPECT_TRUE(C::split(std::vector<int>(10, 1), 0).empty());
    // For an even count the lower of the two middle values is taken, so 1, 2, 3, 4 gives 2. The
    // input needn't be sorted.
    EXPECT_EQ(C::lowerMedian(std::vector<int>{4, 1, 3, 2}), 2);
    EXPECT_EQ(C::lowerMedian(std::vector<int>{5, 1, 3}), 3);
    EXPECT_FALSE(C::lowerMedian(std::vector<int>{}));
}

TEST(BinaryData, HexAndEmbeddedImages) {
    EXPECT_EQ(BinaryData::hexEncodedString({0x00, 0xAB, 0x0F}), "00ab0f");
    EXPECT_EQ(BinaryData::hexEncodedString({0x00, 0xAB, 0x0F}, BinaryData::upperCase), "00AB0F");
    EXPECT_EQ(BinaryData::dataFromHexString("FFD9"), (Platform::Data{0xFF, 0xD9}));
    // An odd digit at the end becomes the low half of its own byte: "ABC" gives AB and 0C, not C0.
    EXPECT_EQ(BinaryData::dataFromHexString("ABC"), (Platform::Data{0xAB, 0x0C}));
    // Decoding stops at the first pair that isn't hex and keeps what it has, so the 34 after it is
    // lost.
    EXPECT_EQ(BinaryData::dataFromHexString("12ZZ34"), (Platform::Data{0x12}));
    auto small = *ImageTest::gradient(8, 8)->jpegAsData(0.8);
    auto big = *ImageTest::gradient(64, 48)->jpegAsData(0.9);
    // Stray bytes, a small JPEG, a larger one, and then the opening bytes of a JPEG that never
    // ends. The search must skip the stray bytes and must not count the unfinished image.
    Platform::Data buffer{1, 2, 3};
    buffer.insert(buffer.end(), small.begin(), small.end());
    buffer.insert(buffer.end(), big.begin(), big.end());
    buffer.insert(buffer.end(), {0xFF, 0xD8, 0xFF, 0x00});
    auto all = BinaryData::embeddedJPEGs(buffer);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], small);
    EXPECT_EQ(*BinaryData::largestEmbeddedJPEG(buffer), big);
    EXPECT_EQ(*BinaryData::lastEmbeddedJPEG(buffer), big);
    auto sizes = BinaryData::embeddedJPEGSizes(buffer);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], (CGSize{64, 48}));
    EXPECT_EQ(BinaryData::embeddedPNGs(*ImageTest::gradient(4, 4)->pngAsData()).size(), 1u);
    EXPECT_EQ(*BinaryData::prettyPrintedJSONString(Platform::dataFromString("{\"a\":1}")),
              "{\n  \"a\": 1\n}");
    // Text that isn't valid JSON gives an empty result, not an exception.
    EXPECT_FALSE(BinaryData::prettyPrintedJSONString(Platform::dataFromString("{")));
}

TEST(FileHelpers, FreeNamesNeverTakeAnExistingFile) {
    ImageTest::Folder f;
    std::ofstream(f / "photo.jpg") << "1";
    std::ofstream(f / "photo 1.jpg") << "2";
    // "photo" and "photo 1" are taken, so the number goes on to 2. The empty file made here is
    // what pushes the same call to 3 further down.
    auto next = FileHelpers::uniqueFileURL(f.path(), "photo", "jpg");
    EXPECT_EQ(next, f / "photo 2.jpg");
    EXPECT_TRUE(fs::exists(next)); // reserved for the caller
    EXPECT_EQ(FileHelpers::uniqueFileURL(f.path(), "photo", "jpg"), f / "photo 3.jpg");
    std::ofstream(f / "a.txt") << "x";
    EXPECT_EQ(FileHelpers::uniquePath(f / "a.txt"), f / "a1.txt");
    // The same input gives a2 this time, because the call above created a1.txt.
    EXPECT_EQ(FileHelpers::uniquePath(f / "a.txt"), f / "a2.txt");
    // The extension comes from the type identifier, and a name that is still free gets no number.
    EXPECT_EQ(FileHelpers::uniqueFileURLFor(f.path(), "shot", "public.png"), f / "shot.png");
    fs::create_directory(f / "Export");
    fs::create_directory(f / "Export-1");
    // Folders are numbered with a hyphen, unlike the files above.
    EXPECT_EQ(FileHelpers::createUniqueDirectory(f.path(), "Export"), f / "Export-2");
    // A missing parent is an error; it is neither created nor taken for a name collision.
    EXPECT_THROW(FileHelpers::createUniqueDirectory(f / "missing", "x"), std::system_error);
    EXPECT_FALSE(FileHelpers::firstInstalledApplicationURL({}));
    EXPECT_FALSE(FileHelpers::realHomeDirectory().empty());
    // Creates both p and p/q, but not the file.
    FileHelpers::createParentDirectoryIfNeeded(f / "p/q/file.txt");
    EXPECT_TRUE(fs::is_directory(f / "p/q"));
}

TEST(FileHelpers, ApplicationFolderRefusesAFileInTheWay) {
    ImageTest::Folder f;
    // Application folders are made under this variable's folder, so the test stays out of the
    // user's real data.
    setenv("XDG_DATA_HOME", f.path().c_str(), 1);
    EXPECT_EQ(FileHelpers::applicationFolder("Quillo", "db.sqlite"), f / "Quillo" / "db.sqlite");
    // A plain file now holds the name the folder needs, so creating the folder must fail with the
    // specific code below.
    std::ofstream(f / "Blocked") << "x";
    try {
        FileHelpers::applicationFolder("Blocked");
        FAIL();
    } catch (const TavikFileManagerErrors& e) {
        EXPECT_EQ(e.code(),
                  TavikFileManagerErrors::Code::failToCreateApplicationFolderInApplicationSupportDir);
    }
    EXPECT_TRUE(fs::is_directory(FileHelpers::groupContainerFolder("group.io.tavik", "sub")));
    unsetenv("XDG_DATA_HOME");
}

TEST(FileHelpers, InstalledApplicationsAreThoseTheWorkspaceSettingMaps) {
    ImageTest::Folder f;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned. After that, the
    // pointer only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", f.path().c_str(), 1);
    Platform::UserDefaults::standard().set(
        Platform::JSON{{"com.example.editor", "sh"}, {"com.example.gone", "/no/such"}},
        Platform::Workspace::applicationsSettingKey);

    // The candidates are tried in order. The first has no mapping and the second maps to a path
    // that doesn't exist, so the third answers.
    auto found = FileHelpers::firstInstalledApplicationURL(
        {"com.example.unmapped", "com.example.gone", "com.example.editor"});
    ASSERT_TRUE(found);
    // The result is a resolved path, and /bin/sh is a link on many systems, so the expected value
    // is resolved as well.
    EXPECT_EQ(*found, std::filesystem::canonical("/bin/sh"));
    EXPECT_FALSE(FileHelpers::firstInstalledApplicationURL({"com.adobe.LightroomClassicCC7"}));

    // Unsets the variable if it wasn't set before, since an empty value would not be the same
    // state.
    previous ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}
