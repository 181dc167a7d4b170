// The containment test of the preflight and the missing-root-folders warning.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/Thumbnail/SourceContainment.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using QuilloTest::TempDir;

// Pure path comparison, where most of the paths need not exist. It goes by whole components, so
// "Catalogs-old" isn't inside "Catalogs", and by case. The two sides aren't treated alike: a
// doubled slash is tolerated in the candidate but not in the directory. Percent escapes are
// decoded only in file URLs, so a plain path containing "%20" doesn't match.
TEST(ThumbnailContainmentTests, PathTable) {
    const std::string source = "/Volumes/Photos/Catalogs";
    struct Case { std::string candidate, directory; bool within; };
    const Case cases[] = {
        {"/Volumes/Photos/Catalogs/2023/Family", source, true},
        {"/Volumes/Photos/Catalogs/2023/Family/deeper/still", source, true},
        {"/Volumes/Photos/Catalogs-old/2023", source, false},
        {"/Volumes/Photos/Catalogs", source, false}, // nothing there
        {"/Volumes/Photos", source, false},
        {"/anything/at/all", "/", true},
        {"/Volumes/Photos/Catalogs/2023", source + "/", true},
        {"/Volumes/Photos/Catalogs/2023/", source, true},
        {"/Volumes/Photos//Catalogs/2023", source, true},
        {"/Volumes/Photos/Catalogs/2023", "/Volumes/Photos//Catalogs", false},
        {"/Volumes/Photos/Other/../Catalogs/2023", source, true},
        {"/Volumes/Photos/Catalogs/2023", "/Volumes/Photos/./X/../Catalogs", true},
        {"/volumes/photos/catalogs/2023", source, false},
        {"file:///Volumes/Photos/Catalogs/2023", "file:///Volumes/Photos/Catalogs/", true},
        {"/Volumes/My%20Photos/Catalogs/a", "file:///Volumes/My%20Photos/Catalogs", false},
        {"/Volumes/My Photos/Catalogs/a", "file:///Volumes/My%20Photos/Catalogs", true},
        {"/Volumes/Photos/Catalogs/2023", "file://otherhost/Volumes/Photos/Catalogs", true},
    };
    // The message names the pair, as the failing line would be the same for the whole table.
    for (const auto& c : cases)
        EXPECT_EQ(isWithin(c.candidate, c.directory), c.within) << c.candidate << " in " << c.directory;
}

// Runs the same question, a path within itself, against three states of the disk: nothing there, a
// directory, and a plain file. Only the directory counts.
TEST(ThumbnailContainmentTests, TheSourceFolderItselfCountsOnlyWhenADirectoryIsThere) {
    TempDir dir("containment");
    auto folder = (dir / "Catalogs").string();
    EXPECT_FALSE(isWithin(folder, folder));
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(isWithin(folder, folder));
    auto file = (dir / "file").string();
    { std::ofstream(file) << "x"; }
    EXPECT_FALSE(isWithin(file, file));
}

// Only user sources that aren't deleted can cover a path; work folders and hidden managed sources
// never do here.
TEST(ThumbnailContainmentTests, OnlyLiveUserSourcesCover) {
    auto make = [](std::string url, Persistence::SourceStatus status, Persistence::SourceSubType subType) {
        Persistence::Source source;
        source.url = std::move(url);
        source.status = status;
        source.sourceSubType = subType;
        return source;
    };
    using St = Persistence::SourceStatus;
    using Sub = Persistence::SourceSubType;
    // Each of the three has a matching path, so only status or kind can rule them out.
    std::vector<Persistence::Source> sources = {
        make("/V/Catalogs", St::deleted, Sub::UserSource),
        make("/V/Catalogs", St::active, Sub::Workfolder),
        make("/V/Catalogs", St::active, Sub::HiddenManagedSource),
    };
    EXPECT_EQ(coveringUserSource("/V/Catalogs/2023", sources), nullptr);
    EXPECT_EQ(coveringUserSource("/V/Catalogs/2023", {}), nullptr);
    sources.push_back(make("/V", St::inactive, Sub::UserSource));
    sources.push_back(make("/V/Catalogs", St::active, Sub::UserSource));
    // Index 3 is "/V", added first. An inactive source still covers, and the first match in list
    // order wins over the closer folder at index 4.
    EXPECT_EQ(coveringUserSource("/V/Catalogs/2023", sources), &sources[3]);
    EXPECT_TRUE(sourceCoveragePredicate("/V/Catalogs/x")(sources[0])); // the predicate alone ignores the status
}

// Folders keep their given order and are quoted. Quotes and backslashes inside a name are escaped,
// so a"b\c is shown as "a\"b\\c".
TEST(ThumbnailContainmentTests, MissingRootFoldersWarningText) {
    EXPECT_EQ(missingMasterRootFoldersWarning({"/Volumes/A", "/Volumes/B"}),
              "Missing Master Root Folders [\"/Volumes/A\", \"/Volumes/B\"]");
    EXPECT_EQ(missingMasterRootFoldersWarning({"a\"b\\c"}), "Missing Master Root Folders [\"a\\\"b\\\\c\"]");
}
