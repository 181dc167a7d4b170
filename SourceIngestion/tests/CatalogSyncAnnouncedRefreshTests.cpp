/*
 * Pins how explained changes become one queued metadata-only refresh, and when the ledger may mark
 * their announced writes as applied. File changes enter through refreshExplainedFiles, which finds
 * the masters by path; catalog changes enter through refreshMetadata, which takes master uuids and
 * the matches. In both cases the matches are marked only when a refresh was queued, so a match
 * that led to nothing stays open.
 */
#include <gtest/gtest.h>

#include "AnnouncedWriteFakes.h"
#include "AnnouncedWriteRefreshes.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "FakeCatalogHelper.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

using namespace SourceIngestionTests;
namespace fs = std::filesystem;

namespace {

// Gives every test a fresh rig, so the counts of queued commands and marked matches start from
// zero.
struct Refresh : ::testing::Test, AnnouncedWriteRig {};

} // namespace

TEST_F(Refresh, ExplainedFilesRefreshTheirMastersOnceByPath) {
    const auto media = dir.write("a.jpg", "jpeg");
    const auto sideCar = dir.write("b.xmp", "xmp");
    dir.write("b.cr3", "raw");
    const auto other = dir.write("notes.txt", "txt");
    const auto orphan = dir.write("lonely.xmp", "xmp");
    const auto both = dir.write("a.xmp", "xmp");
    addMaster(1, "E1", "a.jpg");
    addMaster(2, "E2", "b.cr3");
    // All five files on disk are announced, although notes.txt and lonely.xmp lead to no master.
    for (const auto& p : {media, sideCar, other, orphan, both})
        announceAsIs(p);

    // gone.jpg was never written or announced, so it adds neither a master nor a match.
    reconciler->refreshExplainedFiles({media.string(), sideCar.string(), other.string(), orphan.string(),
                                       both.string(), dir.file("gone.jpg")},
                                      source);
    auto commands = queuedRefreshes(*queue);
    ASSERT_EQ(commands.size(), 1u);
    // a.jpg and a.xmp lead to the same master, and b.xmp leads to b.cr3. Five matches therefore
    // shrink to two master paths in one command.
    EXPECT_EQ(commands[0].processingMode,
              ProcessingMode::MasterPathsMetadataOnly({media.string(), dir.file("b.cr3")}));
    EXPECT_FALSE(commands[0].isSynchronizedIngestion);
    EXPECT_EQ(commands[0].source.internalUuid(), "S1");
    // The two files without a master are marked along with the rest, since the batch as a whole
    // did queue a refresh.
    EXPECT_EQ(ledger->marked.size(), 5u);
    EXPECT_EQ(log.linesContaining("[ZelmoLink] 'Trips': metadata-only refresh of 2 master(s) scheduled").size(), 1u);

    // Everything is applied now: nothing more.
    reconciler->refreshExplainedFiles({media.string(), sideCar.string()}, source);
    EXPECT_EQ(queuedRefreshes(*queue).size(), 1u);
    EXPECT_EQ(ledger->marked.size(), 5u);
}

TEST_F(Refresh, AnExplainedFileWithoutMasterLeavesItsMatchUnapplied) {
    const auto other = dir.write("notes.txt", "txt");
    announceAsIs(other);
    // With no master at all there is nothing to queue, so the match stays unapplied and no line is
    // logged.
    reconciler->refreshExplainedFiles({other.string()}, source);
    EXPECT_TRUE(queuedRefreshes(*queue).empty());
    EXPECT_TRUE(ledger->marked.empty());
    EXPECT_TRUE(log.linesContaining("[ZelmoLink]").empty());
}

TEST_F(Refresh, CatalogMastersAreRefreshedByTheirUuids) {
    const AnnouncedWriteMatch match{AnnouncedWriteKey::lightroomIdGlobal("V1"), {1}, false};
    // A match without any master uuid is the catalog form of the same rule: no command, no mark.
    reconciler->refreshMetadata({}, source, {match});
    EXPECT_TRUE(queuedRefreshes(*queue).empty());
    EXPECT_TRUE(ledger->marked.empty());

    // The legacy uuid of the source goes into the hash that yields the identifiers of its masters,
    // so it has to be set before the call.
    Persistence::Source::SourceUserInfo info;
    info.legacyUUID = "LEGACY";
    source.setInfo(info);
    reconciler->refreshMetadata({"M2", "M1"}, source, {match});
    auto commands = queuedRefreshes(*queue);
    ASSERT_EQ(commands.size(), 1u);
    // Catalog ids are not queued as they came: M1 becomes the SHA-256 identifier of LEGACY and M1.
    // The command would address other masters if the raw ids or another source uuid were used.
    EXPECT_EQ(commands[0].processingMode,
              ProcessingMode::MasterSubsetMetadataOnly({Core::FileIdentity::sha256Identifier("LEGACY", "M1"),
                                                        Core::FileIdentity::sha256Identifier("LEGACY", "M2")}));
    EXPECT_EQ(ledger->marked, std::vector<AnnouncedWriteMatch>{match});
    EXPECT_EQ(log.linesContaining("metadata-only refresh of 2 master(s) scheduled").size(), 1u);
}

