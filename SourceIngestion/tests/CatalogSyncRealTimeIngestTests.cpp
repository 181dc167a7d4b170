/*
 * Changes files on disk under a watched source and checks what the database holds once the queue
 * and its worker have dealt with them. The fixture adds the re-processing handlers to the
 * inherited setup, so a file the watcher reports can be read again by a queued pass. The tests
 * that watch call watch() first, then touch the disk, then poll a query through settle(), because
 * the work runs on other threads. One test goes another way: it stops the worker and runs the saga
 * by hand, so that the pass it queues stays unfinished.
 */
#include "CatalogSyncRealTimeSupport.h"

#include <nlohmann/json.hpp>

#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"

using namespace RealTimeRoadSupport;

namespace {

// The real-time road with the worker also running re-processing passes.
struct RealTimeIngest : RealTimeRoad {
    // The base calls this from SetUp() and not from a constructor, so the override is already in
    // place when the call is made.
    void registerMoreQueueHandlers(Shared::CommandHandlerRegistry& registry) override {
        registerPartialProcessingQueueHandlers(registry);
    }
    // Gives one line per representation: folder/file, file width, file height, representation
    // width. The joins are inner, so a master without a folder or without a representation gives
    // no line at all, and a new file shows up here only once its representation is stored. Sorting
    // by the first column lets a test compare the whole list.
    std::vector<std::string> sizes() {
        return rows("SELECT fs.name || '/' || m.masterPath, m.fileWidth, m.fileHeight, r.pixelWidth FROM master m "
                    "JOIN fileSystemFolder fs ON fs.id = m.fsFolderId JOIN representation r ON r.masterId = m.id "
                    "ORDER BY 1");
    }
};

} // namespace

TEST_F(RealTimeIngest, AnAddedFileIsReadIntoTheDatabase) {
    watch();
    // The size differs from the 320 x 240 of the files made in SetUp(), so the expected line can't
    // come from one of them.
    writeJPEG(root / "Day1" / "new.jpg", 200, 100, "Nikon");
    const std::vector<std::string> expected = {"'Day1/a.jpg' | 320 | 240 | 320", "'Day1/b.jpg' | 320 | 240 | 320",
                                               "'Day1/new.jpg' | 200 | 100 | 200", "'Day2/c.jpg' | 320 | 240 | 320"};
    EXPECT_TRUE(settle([&] { return sizes() == expected; }));
    EXPECT_EQ(sizes(), expected);
    // Status 0 marks an integrity row whose file is present; deleted files keep their row with
    // status 1.
    EXPECT_EQ(rows("SELECT count(*) FROM finderFile WHERE name = 'new.jpg' AND status = 0"),
              std::vector<std::string>{"1"});
}

TEST_F(RealTimeIngest, AModifiedFileIsReadAgain) {
    watch();
    writeJPEG(root / "Day2" / "c.jpg", 640, 480, "Nikon");
    // Counting to exactly one relies on the first ingestion leaving no finished message of this
    // type in the queue.
    const MessageQueue::NameSet pass{std::string(ProcessExistingSourceCommand::qualifiedTypeName)};
    auto passes = [&] { return queue->messages(pass, {MessageStatus::done}); };
    // This has to be an ASSERT, since front() on an empty list below would be undefined.
    ASSERT_TRUE(settle([&] { return passes().size() == 1; }));
    auto input = nlohmann::json::parse(passes().front().input);
    // The input must list the changed file and no other, which shows that the pass is limited to
    // it and does not read the source afresh.
    EXPECT_EQ(input["processingMode"]["MasterPaths"]["masterFullPaths"],
              nlohmann::json::array({(root / "Day2" / "c.jpg").string()}))
        << "the pass reads the modified file again";
    EXPECT_EQ(rows("SELECT fs.name || '/' || m.masterPath FROM master m JOIN fileSystemFolder fs ON fs.id = "
                   "m.fsFolderId ORDER BY 1"),
              (std::vector<std::string>{"'Day1/a.jpg'", "'Day1/b.jpg'", "'Day2/c.jpg'"}))
        << "the same master, read again";
    const std::vector<std::string> expected = {"'Day1/a.jpg' | 320 | 240 | 320", "'Day1/b.jpg' | 320 | 240 | 320",
                                               "'Day2/c.jpg' | 640 | 480 | 640"};
    // Waits for the rows themselves and does not take the done status of the pass as proof that
    // they are stored.
    EXPECT_TRUE(settle([&] { return sizes() == expected; }));
    EXPECT_EQ(sizes(), expected) << "the new size of the modified file is stored";
    // These columns are not part of sizes(), so a pass that refreshed only the file size would be
    // noticed here.
    EXPECT_EQ(rows("SELECT m.pixelWidth, m.pixelHeight, r.pixelHeight FROM master m JOIN representation r ON "
                   "r.masterId = m.id WHERE m.masterPath = 'c.jpg'"),
              std::vector<std::string>{"640 | 480 | 480"});
}

// The pass never ends here: the wait gives up, and as the pass is still queued no second run is started.
TEST_F(RealTimeIngest, ATimeOutStartsNoSecondRunWhileThePassIsQueued) {
    // With no worker, what the saga queues is never taken up and stays in the queue. TearDown()
    // calls stop() once more.
    worker->stop();
    ApplyCatalogChangesDependencies d;
    d.logger = sourceIngestionLogger();
    d.commandHandlerFactory = factory;
    d.commandScheduler = scheduler;
    d.store = container->resolve<ApplyCatalogChangesStore>();
    d.filesystemFoldersService = container->resolve<FileSystemFoldersService>();
    d.sourceProcessingRepository = container->resolve<SourceProcessingRepository>();
    d.sourceService = container->resolve<SourceService>();
    // A small limit keeps the test short: nothing will finish the pass, so the saga's wait can end
    // only by running out.
    d.ingestionTimeOut = 1;
    auto saga = std::make_shared<ApplyCatalogChangesSaga>(d);
    saga->eventPublisherDelegate = bus;
    writeJPEG(root / "Day1" / "late.jpg", 200, 100, "Nikon");
    auto result = saga->execute(ApplyCatalogChangesCommand(source, {(root / "Day1" / "late.jpg").string()}, {}, {}, {},
                                                           {}, {}, {}, {}, {}));
    ASSERT_TRUE(result.isFailure());
    SourceRealTimeSyncService::Options options;
    options.clock = quiet;
    auto service = SourceRealTimeSyncService::make(container->resolve<SourceNeedSyncStateService>(), scheduler,
                                                   sourceIngestionLogger(), realTimeSyncActions(*container), options);
    // The pass left behind by the saga is what makes the session active, and this answer is what
    // must hold back the sync asked for next.
    EXPECT_TRUE(service->hasActiveIngestionSession(source));
    service->scheduleSelfHealingSync(source);
    // With the worker stopped a queued sync could not have reached done, so looking at the two
    // unfinished statuses is enough.
    EXPECT_TRUE(queue->messages({std::string(SyncCatalogCommand::qualifiedTypeName)},
                                {MessageStatus::ready, MessageStatus::pending})
                    .empty());
}

TEST_F(RealTimeIngest, AFileInANewFolderBringsItsFolder) {
    watch();
    // The folder and its file appear right after each other, so the file may exist before the new
    // folder is itself watched. It must be found all the same.
    fs::create_directories(root / "Day3");
    writeJPEG(root / "Day3" / "d.jpg", 300, 200, "Canon");
    const std::vector<std::string> expected = {"'Day1/a.jpg' | 320 | 240 | 320", "'Day1/b.jpg' | 320 | 240 | 320",
                                               "'Day2/c.jpg' | 320 | 240 | 320", "'Day3/d.jpg' | 300 | 200 | 300"};
    EXPECT_TRUE(settle([&] { return sizes() == expected; }));
    EXPECT_EQ(sizes(), expected);
    // Joins the folder to its parent row, so a folder stored without a parent gives an empty
    // result and fails the check.
    EXPECT_EQ(rows("SELECT p.name FROM fileSystemFolder f JOIN fileSystemFolder p ON p.id = f.parentId WHERE f.name = 'Day3'"),
              std::vector<std::string>{"'Trip'"});
}
