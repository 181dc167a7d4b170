/*
 * Runs the saga that applies a batch of reported file and folder changes to an ingested source,
 * and compares the database rows before and after. The source starts as Trip with the folders Day1
 * and Day2 and three masters. Reports are checked against the disk and the known folders, so an
 * addition may turn into a deletion and a rename into an addition. Several tests show that a
 * rejected batch leaves the rows as they were; the last one shows that two runs for the same
 * source take turns.
 */
#include "CatalogSyncRealTimeSupport.h"

#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace RealTimeRoadSupport;

namespace {

// The saga run directly on batches written by hand, over the ingested folder.
struct ApplyBatch : RealTimeRoad {
    // Starts from an empty command and lets the test fill in only the lists it needs. A new saga
    // is made for each call, so removing the publisher in one run cannot affect another.
    Shared::CommandHandlerResult<CatalogChangesAppliedSuccessEvent, CatalogChangesAppliedFailureEvent>
    apply(const std::function<void(ApplyCatalogChangesCommand&)>& fill, bool withPublisher = true) {
        auto saga = factory->makeHandler<ApplyCatalogChangesSaga>();
        if (!withPublisher)
            saga->eventPublisherDelegate = nullptr;
        ApplyCatalogChangesCommand command(source, {}, {}, {}, {}, {}, {}, {}, {}, {});
        fill(command);
        return saga->execute(command);
    }
    std::string path(const std::string& relative) const { return (root / relative).string(); }
    // Lets a test compare the error text in one step; an unexpected success shows up as a readable
    // word in the failure message.
    std::string errorOf(const Shared::CommandHandlerResult<CatalogChangesAppliedSuccessEvent, CatalogChangesAppliedFailureEvent>& r) {
        return r.failureEvent() ? r.failureEvent()->error : "(success)";
    }
};

} // namespace

TEST_F(ApplyBatch, WithoutAPublisherNothingRuns) {
    auto before = masters();
    auto result = apply([&](auto& c) { c.deletedFiles = {path("Day1/a.jpg")}; }, false);
    // The publisher is checked before any work, hence the unchanged masters even though the batch
    // asks for a deletion.
    EXPECT_EQ(errorOf(result), "emptyEventPublisher");
    EXPECT_EQ(masters(), before);
}

TEST_F(ApplyBatch, TheSourceFolderItselfIsNeverDeleted) {
    auto before = masters();
    auto beforeFolders = folders();
    auto result = apply([&](auto& c) {
        // Deleting the root would mean deleting the source. The added folder in the same batch
        // reveals whether the check comes before the first change.
        c.deletedFolders = {root.string()};
        c.addedFolders = {path("Day3")};
    });
    EXPECT_EQ(errorOf(result), "hasDeleteSource(atUrl: " + source.url + ")");
    EXPECT_EQ(masters(), before);
    EXPECT_EQ(folders(), beforeFolders) << "no folder is created before the check";
}

TEST_F(ApplyBatch, NewFoldersAreCreatedParentFirstWithTheirIntegrityRows) {
    fs::create_directories(root / "New" / "Inner");
    // The child is listed before its parent on purpose. Inner can only be linked once New has a
    // row, so the run has to order the folders itself.
    auto result = apply([&](auto& c) { c.addedFolders = {path("New/Inner"), path("New")}; });
    ASSERT_TRUE(result.isSuccess()) << errorOf(result);
    // Each row shows name, parent and a flag that is 1 for the folders below the root; Trip itself
    // has no parent and 0.
    EXPECT_EQ(folders(), (std::vector<std::string>{"'Day1' | 'Trip' | 1", "'Day2' | 'Trip' | 1",
                                                   "'Inner' | 'New' | 1", "'New' | 'Trip' | 1", "'Trip' | NULL | 0"}));
    EXPECT_EQ(result.successEvent()->addedFolders.size(), 2u);
    // A second report of the same folders adds nothing.
    ASSERT_TRUE(apply([&](auto& c) { c.addedFolders = {path("New")}; }).isSuccess());
    // Still five: Trip, Day1, Day2, New and Inner.
    EXPECT_EQ(rows("SELECT count(*) FROM fileSystemFolder"), std::vector<std::string>{"5"});
}

TEST_F(ApplyBatch, AFolderUnderAnUnknownFolderFailsTheRun) {
    fs::create_directories(root / "Ghost" / "Inner");
    auto result = apply([&](auto& c) { c.addedFolders = {path("Ghost/Inner")}; });
    // Ghost exists on disk, but it was neither known nor part of the batch. The run does not
    // invent the missing parent; it fails on the child.
    EXPECT_EQ(errorOf(result), "cantCreateFolder(atPath: " + path("Ghost/Inner") + ")");
}

TEST_F(ApplyBatch, RenamesOfUnknownOriginBecomeAdditions) {
    // A folder that came from outside the source: a new tree, its text file nothing to read.
    fs::create_directories(root / "Arrived");
    std::ofstream(root / "Arrived" / "notes.txt") << "x";
    auto result = apply([&](auto& c) {
        // The old path lies outside the source, so there is no folder row to rename and the new
        // path is treated as added.
        c.renamedFolders = {{"/elsewhere/Arrived", path("Arrived")}};
        // No record has the old name, so this is not a move either, and a text file yields no
        // master.
        c.renamedFiles = {{path("Day1/never-seen.txt"), path("Day1/seen.txt")}};
    });
    ASSERT_TRUE(result.isSuccess()) << errorOf(result);
    EXPECT_EQ(rows("SELECT name FROM fileSystemFolder WHERE name = 'Arrived'"), std::vector<std::string>{"'Arrived'"});
    EXPECT_TRUE(result.successEvent()->movedMasters.empty());
    EXPECT_EQ(result.successEvent()->touchedMasters, std::vector<std::string>{});
}

TEST_F(ApplyBatch, AVanishedFolderTheSourceNeverKnewStaysAnAddition) {
    auto result = apply([&](auto& c) {
        c.addedFolders = {path("Gone")};
        c.touchedFolders = {path("Day1")};
    });
    // "Gone" is unknown and not on disk: it stays an addition, whose parent exists but it does not.
    EXPECT_EQ(errorOf(result), "cantCreateFolder(atPath: " + path("Gone") + ")");
}

TEST_F(ApplyBatch, AMoveIntoAFolderTheSourceDoesNotKnowFails) {
    fs::create_directories(root / "Ghost");
    // The file really moves, so only the missing folder row for Ghost stands in the way.
    fs::rename(root / "Day1" / "a.jpg", root / "Ghost" / "a.jpg");
    auto before = masters();
    auto result = apply([&](auto& c) { c.renamedFiles = {{path("Day1/a.jpg"), path("Ghost/a.jpg")}}; });
    // Unlike a rename of unknown origin, this one has a known master. It needs a target folder to
    // point to, and the run fails when there is none.
    EXPECT_EQ(errorOf(result), "cantFindAFolderForMove(fileMove: " + path("Day1/a.jpg") + "->" + path("Ghost/a.jpg") + ")");
    EXPECT_EQ(masters(), before);
}

TEST_F(ApplyBatch, ABatchOfIrrelevantFilesSkipsTheWorkerSession) {
    std::ofstream(root / "Day1" / "readme.txt") << "x";
    // A text file is no media, so the batch succeeds without changing the three masters.
    auto result = apply([&](auto& c) { c.addedFiles = {path("Day1/readme.txt")}; });
    ASSERT_TRUE(result.isSuccess()) << errorOf(result);
    EXPECT_EQ(rows("SELECT count(*) FROM master"), std::vector<std::string>{"3"});
    // All five statuses are queried, because a command that was already picked up or finished
    // would be missed by looking at ready messages alone.
    EXPECT_TRUE(queue->messages(MessageQueue::NameSet{"QuilloSourceIngestion.ProcessExistingSourceCommand"},
                                MessageQueue::StatusSet{MessageStatus::ready, MessageStatus::pending,
                                                        MessageStatus::locked, MessageStatus::done,
                                                        MessageStatus::failed})
                    .empty());
}

TEST_F(ApplyBatch, FilesStillOnDiskAreNeverDeleted) {
    auto before = masters();
    auto beforeFolders = folders();
    // The monitor is wrong: both files and the folder are still there.
    auto result = apply([&](auto& c) {
        // A deletion report is only a hint; each file is looked up on disk before its master goes.
        c.deletedFiles = {path("Day1/a.jpg")};
        c.deletedFolders = {path("Day2")};
    });
    ASSERT_TRUE(result.isSuccess()) << errorOf(result);
    // The run still counts as a success: ignoring a wrong report is not an error.
    EXPECT_TRUE(result.successEvent()->deletedMasters.empty());
    EXPECT_EQ(masters(), before);
    EXPECT_EQ(folders(), beforeFolders) << "a folder that still holds a kept master stays";
}

TEST_F(ApplyBatch, AKnownFolderReportedAddedButGoneIsDeleted) {
    fs::remove_all(root / "Day2");
    // An event may report a folder that has disappeared by the time the batch runs. Day2 is known
    // but gone, so the addition is handled as a deletion together with its contents.
    auto result = apply([&](auto& c) { c.addedFolders = {path("Day2")}; });
    ASSERT_TRUE(result.isSuccess()) << errorOf(result);
    // Day2 held one of the three masters, which leaves a.jpg and b.jpg in Day1.
    EXPECT_EQ(result.successEvent()->deletedMasters.size(), 1u);
    EXPECT_EQ(rows("SELECT masterPath FROM master ORDER BY 1"), (std::vector<std::string>{"'a.jpg'", "'b.jpg'"}));
    EXPECT_EQ(rows("SELECT name FROM fileSystemFolder ORDER BY 1"), (std::vector<std::string>{"'Day1'", "'Trip'"}));
}

TEST_F(ApplyBatch, ADeletedFileInAFolderTheSourceDoesNotKnowFailsBeforeAnyDeletion) {
    auto before = masters();
    fs::remove(root / "Day1" / "a.jpg");
    // a.jpg is really gone and could be deleted on its own. The unknown folder of the second path
    // fails the whole batch first, so its row remains too.
    auto result = apply([&](auto& c) { c.deletedFiles = {path("Day1/a.jpg"), path("Elsewhere/x.jpg")}; });
    EXPECT_EQ(errorOf(result), "cantFindAFolderForPath(atPath: " + path("Elsewhere/x.jpg") + ")");
    EXPECT_EQ(masters(), before);
}

TEST_F(ApplyBatch, RunsOfOneSourceNeverOverlap) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> trail;
    bool release = false;
    // The dependencies are put together by hand so that the deletion step can be replaced; the
    // other services come from the container.
    ApplyCatalogChangesDependencies d;
    d.logger = sourceIngestionLogger();
    d.commandHandlerFactory = factory;
    d.commandScheduler = scheduler;
    d.store = container->resolve<ApplyCatalogChangesStore>();
    d.filesystemFoldersService = container->resolve<FileSystemFoldersService>();
    d.sourceProcessingRepository = container->resolve<SourceProcessingRepository>();
    d.sourceService = container->resolve<SourceService>();
    // The deletion step of the first run waits until the test lets it go.
    d.deleteMasters = [&](const DeleteMastersCommand& command) {
        std::unique_lock lock(m);
        // Both threads share trail, release and the mutex. The first run to arrive is recognised
        // by the absence of an earlier entry, before it adds its own.
        const bool first = std::find(trail.begin(), trail.end(), "enter") == trail.end();
        trail.push_back("enter");
        cv.notify_all();
        // Waiting gives up the mutex. An overlapping second run could therefore get in and add its
        // entry, which is what the test watches for.
        if (first)
            cv.wait(lock, [&] { return release; });
        trail.push_back("leave");
        // Reports success with nothing deleted, so the run can finish and let the other one start.
        return MastersDeletedSuccessEvent(*source.id, command.sourceUuid, {}, {});
    };
    auto saga = std::make_shared<ApplyCatalogChangesSaga>(d);
    saga->eventPublisherDelegate = bus;
    ApplyCatalogChangesCommand command(source, {}, {path("Day1/a.jpg")}, {}, {}, {}, {}, {}, {}, {});
    std::thread first([&] { saga->execute(command); });
    {
        std::unique_lock lock(m);
        // Waits until the first run is inside its deletion step. Starting the second earlier would
        // leave open which of them gets blocked.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !trail.empty(); }));
    }
    std::thread second([&] { saga->execute(command); });
    {
        // The second run must not reach its deletion step while the first is inside its own.
        std::unique_lock lock(m);
        // Here the timeout is the expected outcome: for 300 ms the trail must not grow beyond the
        // first entry.
        EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return trail.size() > 1; }));
        // Set under the mutex that the waiting predicate uses, so the wake-up cannot be lost
        // between its check and its wait.
        release = true;
        cv.notify_all();
    }
    first.join();
    second.join();
    // Any overlap would put two enter entries next to each other.
    EXPECT_EQ(trail, (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
}
