/*
 * Tests the guard that stands between a list of master ids to delete and the actual deletion. For
 * a folder source it checks that the root can be reached, resolves the ids to paths, lists each
 * parent folder and returns only the ids whose files are not found. Whenever it cannot tell,
 * because the root, the paths or a folder are unavailable, it keeps the ids and logs how many
 * deletions it skipped.
 */
#include <gtest/gtest.h>

#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using Persistence::Source;

namespace {

struct GuardFixture : ::testing::Test {
    QuilloTest::TempDir dir{"deletion-guard"};
    QuilloTest::RecordingLogger log{"guard"};
    // Master uuid to file path, as the resolver will hand it out. An id left out of this map
    // counts as one without a known path.
    std::map<std::string, std::string> paths;

    // A Finder source is the kind whose files the guard examines; the root is the real temporary
    // folder.
    Source folderSource() {
        Source s;
        s.id = 1;
        s.name = "Trip";
        s.type = Persistence::SourceType::Finder;
        s.url = Persistence::FileURL::text(dir.path());
        s.setInternalUuid("SRC");
        return s;
    }

    // Ignores the requested ids and returns the whole map, but checks that the guard asks with the
    // internal uuid of the source.
    FileBasedDeletionGuard::PathsResolver resolver() {
        return [this](const std::string& uuid, const std::set<std::string>&) {
            EXPECT_EQ(uuid, "SRC");
            return paths;
        };
    }

    std::vector<std::string> errors() const { return log.linesContaining("[FileBasedDeletionGuard]"); }
};

} // namespace

TEST_F(GuardFixture, OtherKindsOfSourcesPassUnexamined) {
    FileBasedDeletionGuard guard(log.logger());
    Source lightroom = folderSource();
    lightroom.type = Persistence::SourceType::Lightroom;
    // The catalog path does not exist, and still both ids pass, because sources of other kinds are
    // not checked against the disk.
    lightroom.url = "file:///nowhere/Catalog.lrcat";
    EXPECT_EQ(guard.safeToDelete(lightroom, {"a", "b"}, resolver()), (std::set<std::string>{"a", "b"}));
    // An empty request gives an empty answer and, unlike an unreachable root, logs nothing.
    EXPECT_TRUE(guard.safeToDelete(folderSource(), {}, resolver()).empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(GuardFixture, AnUnreachableRootOrUnresolvedPathsKeepEverything) {
    FileBasedDeletionGuard guard(log.logger());
    Source gone = folderSource();
    // Stands for a volume that is not mounted. All files would look missing, and taking that at
    // face value would delete every master asked about.
    gone.url = Persistence::FileURL::text(dir.path() / "Unmounted");
    EXPECT_TRUE(guard.safeToDelete(gone, {"a", "b"}, resolver()).empty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("source 'Trip' is unreachable at " + (dir.path() / "Unmounted").string() +
                               ": 2 deletion(s) skipped"),
              std::string::npos);

    auto failing = [](const std::string&, const std::set<std::string>&) -> std::map<std::string, std::string> {
        throw std::runtime_error("database locked");
    };
    // The exception from the resolver is caught; without paths nothing can be checked, so the id
    // is kept.
    EXPECT_TRUE(guard.safeToDelete(folderSource(), {"a"}, failing).empty());
    EXPECT_NE(log.linesContaining("could not resolve the paths of source 'Trip': 1 deletion(s) skipped: database locked")
                  .size(),
              0u);
}

TEST_F(GuardFixture, OnlyFilesKnownToBeGoneMayBeDeleted) {
    dir.write("Day1/kept.jpg", "x");
    dir.write("Day1/other.jpg", "x");
    // Covers three situations: a file that exists, a file missing from an existing folder, and
    // three files whose folder is missing altogether. The id unknown is deliberately absent.
    paths = {
        {"kept", (dir.path() / "Day1/kept.jpg").string()},
        {"gone", (dir.path() / "Day1/gone.jpg").string()},
        {"wholeFolder1", (dir.path() / "Deleted/a.jpg").string()},
        {"wholeFolder2", (dir.path() / "Deleted/b.jpg").string()},
        {"wholeFolder3", (dir.path() / "Deleted/c.jpg").string()},
    };
    FileBasedDeletionGuard guard(log.logger());
    auto safe = guard.safeToDelete(folderSource(),
                                   {"kept", "gone", "unknown", "wholeFolder1", "wholeFolder2", "wholeFolder3"},
                                   resolver());
    // A missing folder below a reachable root proves that its files are gone. The id without a
    // path has no file that could speak against its deletion.
    EXPECT_EQ(safe, (std::set<std::string>{"gone", "unknown", "wholeFolder1", "wholeFolder2", "wholeFolder3"}));
    ASSERT_EQ(errors().size(), 1u);
    // One log line sums up the run: only kept.jpg was found, out of six ids.
    EXPECT_NE(errors()[0].find("source 'Trip': 1 file(s) still on disk kept out of 6 deletion(s)"), std::string::npos);
}

TEST_F(GuardFixture, AnUnreadableFolderKeepsAllItsIds) {
    dir.write("Locked/a.jpg", "x");
    paths = {{"a", (dir.path() / "Locked/a.jpg").string()},
             {"b", (dir.path() / "Locked/b.jpg").string()},
             {"c", (dir.path() / "Open/c.jpg").string()}};
    std::vector<std::filesystem::path> listed;
    // The injected lister simulates a permission error without changing real permissions, and
    // records its calls. Three ids lie in two folders, so two calls show that a and b share one
    // listing.
    FileBasedDeletionGuard guard(log.logger(), [&](const std::filesystem::path& folder) {
        listed.push_back(folder);
        if (folder.filename() == "Locked")
            return FolderListing{FolderListing::Unreadable{"Permission denied"}};
        return FileBasedDeletionGuard::listFolder(folder);
    });
    // Open does not exist, so c is known to be gone. For b there is no such proof, although no
    // file of that name was written: the unreadable listing keeps it just like a.
    EXPECT_EQ(guard.safeToDelete(folderSource(), {"a", "b", "c"}, resolver()), (std::set<std::string>{"c"}));
    EXPECT_EQ(listed.size(), 2u); // each folder once
    EXPECT_EQ(log.linesContaining((dir.path() / "Locked").string() + " unreachable, 2 deletion(s) skipped: Permission denied")
                  .size(),
              1u);
    // The summary counts ids held back for any reason, so b is included although it was never seen
    // on disk.
    EXPECT_EQ(log.linesContaining("2 file(s) still on disk kept out of 3 deletion(s)").size(), 1u);
}

TEST_F(GuardFixture, ComposedAndDecomposedNamesAreTheSameFile) {
    dir.write("Caf\xC3\xA9.jpg", "x"); // composed on disk
    paths = {{"a", (dir.path() / "Cafe\xCC\x81.jpg").string()}}; // decomposed in the records
    FileBasedDeletionGuard guard(log.logger());
    // Comparing the raw bytes would miss the file and release its master for deletion; the names
    // have to be brought to one Unicode form first.
    EXPECT_TRUE(guard.safeToDelete(folderSource(), {"a"}, resolver()).empty());
}

TEST(FileBasedDeletionGuardListing, NamesMissingOrUnreadable) {
    QuilloTest::TempDir dir{"deletion-guard-list"};
    dir.write(".hidden", "x");
    dir.write("Sub/inner.jpg", "x");
    auto listing = FileBasedDeletionGuard::listFolder(dir.path());
    ASSERT_TRUE(listing.names());
    // Only direct entries count, hidden ones and folders included. inner.jpg belongs to the
    // listing of Sub.
    EXPECT_EQ(*listing.names(), (std::set<std::string>{".hidden", "Sub"}));
    EXPECT_TRUE(FileBasedDeletionGuard::listFolder(dir.path() / "none").isMissing());
    // Something exists at this path but cannot be listed, so it must not be reported as missing:
    // that would release the ids below it.
    EXPECT_TRUE(FileBasedDeletionGuard::listFolder(dir.path() / ".hidden").unreadable()); // not a folder
}
