/*
 * Exercises both ends of a partial pass over an existing source. The EndFixture tests run the
 * end-of-pass handler on a migrated database and a message queue in a temporary folder: batch
 * results saved under the pass's group are weighed against the source's rows to decide what is
 * deleted, while fakes record deletions, statuses and hand-backs. The SagaFixture tests run the
 * scheduling saga on fake steps that log the order of calls and keep the commands they receive. A
 * separate table test calls the deletion guard directly, without either fixture.
 */
#include <gtest/gtest.h>

#include "IngestionHandlerFakes.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ExistingSourceDeletions.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessEndOfExistingSourceCommandHandler.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessExistingSourceSaga.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;
using MessageQueue::Message;
using MessageQueue::MessageStatus;

namespace {

// A new UUID for each message lets several with the same name sit in one queue. The default group
// matches the default pass of EndFixture::command; a test that uses another pass must give both
// the same string, or the handler will not find its messages.
Message message(std::string name, MessageStatus status, std::optional<std::string> output = std::nullopt,
                std::string group = "PASS") {
    Message m(Platform::UUID().uuidString(), status, std::move(name), "{}", std::move(group), std::move(output));
    return m;
}

// Records what it is asked to delete and leaves the database untouched, so the handler can run
// again on the same rows within one test. Masters and representations are merged into sets across
// calls, which hides repeated requests; folders keep their order and repeats.
class Recorder final : public ExistingSourceDeletions {
public:
    void deleteMasters(const std::string&, const std::set<std::string>& ids) override {
        masters.insert(ids.begin(), ids.end());
    }
    void deleteRepresentations(const std::string&, const std::set<std::string>& ids) override {
        representations.insert(ids.begin(), ids.end());
    }
    std::vector<std::int64_t> deleteFileSystemFolders(const Persistence::Source&, const std::vector<std::int64_t>& ids,
                                                      const std::string&) override {
        folders.insert(folders.end(), ids.begin(), ids.end());
        return ids;
    }
    std::set<std::string> masters;
    std::set<std::string> representations;
    std::vector<std::int64_t> folders;
};

// Stands in for the source service and counts the two ways a source is given back: finished for
// onFinishIngestion, released for releaseResources. The two methods that would build an aggregate
// from the catalog throw, since ending a pass is not expected to read the catalog again. They
// throw an int, which a handler for std::exception does not catch.
class HandingBack final : public SourceService {
public:
    SourceAggregate createSourceAggregate(CatalogReader&, const Persistence::Source&) override { throw 1; }
    SourceStructuresAggregate createStructuresAggregate(const Persistence::Source&, CatalogReader&) override {
        throw 1;
    }
    bool grantAccessToCatalogFolder(const Persistence::Source&) override { return true; }
    bool grantAccessToMasterVolumes(const SourceAggregate&) override { return true; }
    Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader*, const Persistence::Source& source,
                                                         Persistence::SourceIngestionStatus status) override {
        return Persistence::SourceIngestionEvent(source.id, Platform::Date{}, status, std::nullopt);
    }
    void emitIngestionEvent(SourceAggregate&, Persistence::SourceIngestionStatus, CatalogReader*) override {}
    void saveCatalogIntegrity(const Persistence::Source&) override {}
    void onFinishIngestion(const Persistence::Source&) override { ++finished; }
    void markFolderSourceIngested(const Persistence::Source&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&,
                            const std::set<std::string>&) override {}
    void releaseResources(const Persistence::Source&) override { ++released; }
    int finished = 0;
    int released = 0;
};

// Builds the output text of a completed batch message, which is what the end handler reads to
// learn what the pass reported. The first list holds catalog ids such as E1, the next two hold
// internal uuids such as M1 and V1; swapping them would make reported masters look missing.
std::string batchOutput(std::vector<std::string> catalogIds, std::vector<std::string> masters,
                        std::vector<std::string> versions, std::vector<MasterError> errors = {}) {
    BatchCatalogMasterProcessingSucceededEvent batch;
    batch.catalogUrl = "file:///trip/";
    batch.sourceUuid = "SRC";
    batch.ingestionUuid = "PASS";
    batch.catalogMasterIds = std::move(catalogIds);
    batch.mastersUuids = std::move(masters);
    batch.allVersionsUuids = std::move(versions);
    batch.masterErrors = std::move(errors);
    batch.sessionUuid = "PASS";
    return Platform::JSON(batch).dump();
}

// GoogleTest creates a new fixture for each test, so the counters, recorded statuses and tables
// start afresh. Within one test they accumulate over successive runs of the handler, unless the
// test replaces them.
struct EndFixture : ::testing::Test {
    MigratedAppDatabase app;
    QuilloTest::TempDir queueDir;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Recorder> deletions = std::make_shared<Recorder>();
    std::shared_ptr<HandingBack> sourceService = std::make_shared<HandingBack>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    std::vector<std::pair<std::string, Persistence::SourceStatus>> statuses;
    Persistence::Source source;

    void SetUp() override {
        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // Rows go in from parent to child: volume, source, masters, then versions, because each
        // later row names the ids of earlier ones. The source starts with status 2, which a later
        // test sees turn into 1.
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', 'file:///', 2, 0)");
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (1, 'Trip', 2, 'file:///trip/', 5, 1, 'SRC', 'SRC', 0)");
        // Masters M1..M4 (catalog ids E1..E4), one version each; M1 has a second one.
        for (int i = 1; i <= 4; ++i) {
            // For i = 4 this gives master M4 with catalog id E4 and path 4.jpg, and its version V4
            // with external id VE4. Batches report masters and versions by the internal uuids,
            // while the recorder receives the external ids.
            const auto n = std::to_string(i);
            app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, status, "
                        "mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                        "VALUES (?, 1, 1, ?, ?, ?, 0, 0, 1, 1, 1, 1)",
                        arguments(std::int64_t(i), "M" + n, "E" + n, n + ".jpg"));
            app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                        "pixelWidth, pixelHeight) VALUES (?, ?, 1, ?, ?, 3, 0, 1, 1)",
                        arguments(std::int64_t(i), std::int64_t(i), "V" + n, "VE" + n));
        }
        // Id 9 stays clear of the ids 1 to 4 used in the loop. V1b hangs on M1, a master the
        // batches report, so it shows whether a single version can go while its master stays.
        app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                    "pixelWidth, pixelHeight) VALUES (9, 1, 1, 'V1b', 'VE1b', 3, 0, 1, 1)");
        // Reads the row back so that the commands carry the source as the database holds it.
        source = *app.read([](Database& db) { return CorePersistence::fetchOne<Persistence::Source>(db, std::int64_t(1)); });
    }

    // Takes the current deletions pointer when it is called, so a test that swaps in a new
    // Recorder must do so before building the handler. The status callback only appends to
    // statuses and writes nothing to the database.
    std::shared_ptr<ProcessEndOfExistingSourceCommandHandler> handler() {
        ProcessEndOfExistingSourceDependencies d;
        d.sourceService = sourceService;
        d.deletions = deletions;
        d.messageQueue = queue;
        d.existingSourceRepository = std::make_shared<ExistingSourceRepository>(app.connection);
        d.writeSourceStatus = [this](const std::string& uuid, Persistence::SourceStatus s) {
            statuses.emplace_back(uuid, s);
        };
        auto h = std::make_shared<ProcessEndOfExistingSourceCommandHandler>(std::move(d));
        h->eventPublisherDelegate = bus;
        return h;
    }

    // Here the pass names the message group to look up, while the session uuid stays PASS whatever
    // the pass. The folder list is empty, so a test that needs folders sets them afterwards.
    EndOfImageExistingSourceMediaProcessedCommand command(std::vector<std::string> scheduled,
                                                          ProcessingMode mode = ProcessingMode::SmartIngest(),
                                                          const std::string& pass = "PASS") {
        return EndOfImageExistingSourceMediaProcessedCommand(source, mode, false, pass, std::nullopt,
                                                             std::move(scheduled), {}, "PASS");
    }

    // M1, M2 reported with V1, V2 seen (V1b not); M3 failed; M4 never listed.
    void reportThreeOfFour(const std::string& pass = "PASS") {
        queue->save(message(std::string(EndOfBatchCatalogMasterCommand::qualifiedTypeName), MessageStatus::done,
                            batchOutput({"E1", "E2"}, {"M1", "M2"}, {"V1", "V2"},
                                        {MasterError{"E3", std::string("M3"), "unreadable"}}),
                            pass));
        // A failed message is part of a normal pass and does not block deletions. Its output is
        // deliberately not JSON, so treating the output of any message in the group as a batch
        // would break here.
        queue->save(
            message("QuilloSourceIngestion.ProcessCatalogMasterCommand", MessageStatus::failed, "not a batch", pass));
    }
};

} // namespace

TEST(PartialPassDeletionGuard, AnyDoubtAboutThePassGivesAReason) {
    using H = ProcessEndOfExistingSourceCommandHandler;
    // Done and failed both count as ended, so this pair gives the guard no cause for doubt.
    const std::vector<Message> clean{message("A", MessageStatus::done), message("B", MessageStatus::failed)};
    struct Row {
        std::vector<Message> messages;
        std::set<std::string> scheduled;
        std::set<std::string> reported;
        std::size_t masters;
        bool subset;
        std::int64_t unread;
        std::optional<std::string> reason;
    };
    // Each refusal has its own row. A cancelled or stopped message is enough even for a subset.
    // Two unread masters are enough even when the scheduled one reported. Scheduling E1, E2 and E3
    // with only E1 reported leaves 3 - 1 = 2 missing. An empty schedule is doubtful when the
    // source still holds 12 masters, but not for a subset, nor when the source holds none.
    const std::vector<Row> rows{
        {clean, {"E1"}, {"E1"}, 5, false, 0, std::nullopt},
        {{message("A", MessageStatus::done), message("QuilloX.Batch", MessageStatus::cancelled)}, {"E1"}, {"E1"}, 5,
         false, 0, "the pass was interrupted (message QuilloX.Batch is cancelled)"},
        {{message("QuilloX.Batch", MessageStatus::stop)}, {}, {}, 0, true, 0,
         "the pass was interrupted (message QuilloX.Batch is stop)"},
        {clean, {"E1"}, {"E1"}, 5, false, 2, "2 master(s) of the catalog could not be read"},
        {clean, {"E1", "E2", "E3"}, {"E1"}, 5, false, 0, "2 of the 3 scheduled master(s) never reported"},
        {clean, {}, {}, 12, false, 0, "the pass scheduled no master while the source still holds 12"},
        {clean, {}, {}, 12, true, 0, std::nullopt},
        {clean, {}, {}, 0, false, 0, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(H::deletionSkipReason(r.messages, r.scheduled, r.reported, r.masters, r.subset, r.unread), r.reason)
            << "row " << i;
    }
}

TEST_F(EndFixture, DeletesWhatThePassDidNotReportButNeverAFailedMaster) {
    reportThreeOfFour();
    // E3 is listed twice: the guard has to count distinct ids, or four entries against three
    // reported masters would look like one missing and stop the deletions.
    auto result = handler()->execute(command({"E1", "E2", "E3", "E3"}));
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    // Of E1 to E4, the batch reports E1 and E2 and gives an error for E3, which leaves E4. Its
    // version VE4 goes with it, and VE1b goes because M1 was reported without V1b.
    EXPECT_EQ(deletions->masters, (std::set<std::string>{"E4"}));
    EXPECT_EQ(deletions->representations, (std::set<std::string>{"VE1b", "VE4"})) << "V3 of the failed master stays";
    const auto event = *result.successEvent();
    // The event speaks in internal uuids where the deletions used external ids: the deleted E4
    // appears here as M4, among the modified masters. M3, which failed, is in neither list and
    // shows up only through its error.
    EXPECT_EQ(event.processedMastersUuids, (std::vector<std::string>{"M1", "M2"}));
    EXPECT_EQ(event.modifiedMastersUuids, (std::vector<std::string>{"M4"}));
    EXPECT_EQ(event.mastersErrors.size(), 1u);
    EXPECT_EQ(sourceService->finished, 1);
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.ExistingSourceProcessedSuccess");
}

TEST_F(EndFixture, MastersTheListingDidNotQueueAreNeverDeleted) {
    struct Row {
        std::string name;
        std::optional<std::int64_t> unread;
        std::optional<std::vector<std::string>> filtered;
        std::set<std::string> deletedMasters;
        std::set<std::string> deletedVersions;
    };
    // A filtered master was seen in the catalog, so E4 and its version stay, while VE1b is still
    // removed because M1 was fully read. An unreadable master cannot be named, so a count of 1
    // blocks the deletions altogether, VE1b included.
    const std::vector<Row> rows{
        {"left out by the small-image filter", std::nullopt, std::vector<std::string>{"E4"}, {}, {"VE1b"}},
        {"one master unreadable", 1, std::nullopt, {}, {}},
    };
    for (const auto& row : rows) {
        // The new recorder has to be in place before handler() is called below. Using the row's
        // name as the pass gives each row its own message group, so batches of the previous row
        // are not counted.
        deletions = std::make_shared<Recorder>();
        reportThreeOfFour(row.name);
        auto end = command({"E1", "E2", "E3"}, ProcessingMode::SmartIngest(), row.name);
        end.unreadMastersCount = row.unread;
        end.filteredCatalogMasterIds = row.filtered;
        auto result = handler()->execute(end);
        ASSERT_TRUE(result.isSuccess()) << row.name;
        EXPECT_EQ(deletions->masters, row.deletedMasters) << row.name;
        EXPECT_EQ(deletions->representations, row.deletedVersions) << row.name;
    }
}

TEST_F(EndFixture, NothingIsDeletedWhenTheGuardFindsTheWorkIncompleteOrNoDeletionServiceExists) {
    reportThreeOfFour();
    // E5 is scheduled but no batch mentions it, so one of four masters never reported and the
    // guard holds back the deletions, folder 7 included. The run is still a success: skipped
    // deletions are not a failure.
    auto withFolders = command({"E1", "E2", "E3", "E5"});
    withFolders.folderIdsToDelete = {7};
    auto result = handler()->execute(withFolders);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(deletions->masters.empty());
    EXPECT_TRUE(deletions->representations.empty());
    EXPECT_TRUE(deletions->folders.empty()) << "a guarded pass deletes no folder either";

    // Leaves deletions and writeSourceStatus unset. The schedule is complete this time, so E4
    // would be due for deletion, and the handler has to cope with having no service to ask.
    ProcessEndOfExistingSourceDependencies d;
    d.sourceService = sourceService;
    d.messageQueue = queue;
    d.existingSourceRepository = std::make_shared<ExistingSourceRepository>(app.connection);
    auto withoutDeletions = std::make_shared<ProcessEndOfExistingSourceCommandHandler>(d);
    EXPECT_TRUE(withoutDeletions->execute(command({"E1", "E2", "E3"})).isSuccess());
    // One hand-back for each of the two runs: neither the guard nor the absent service may keep
    // the source from being finished.
    EXPECT_EQ(sourceService->finished, 2);
}

TEST_F(EndFixture, AnUnknownSourceFailsAndTheSourceIsStillHandedBack) {
    auto end = command({});
    // No row has this uuid, so looking up the source yields nothing. The failure must still pass
    // through the hand-back, or the source would stay held after a pass that has ended.
    end.source.setInternalUuid("GONE");
    auto result = handler()->execute(end);
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.failureEvent()->error, "couldNotReadSource");
    EXPECT_EQ(result.failureEvent()->sessionUuid, "PASS");
    EXPECT_EQ(sourceService->finished, 1);
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.ExistingSourceProcessedError");
}

TEST_F(EndFixture, AMetadataOnlyPassWritesTheStatusAndReleasesTheResources) {
    reportThreeOfFour();
    // M4 is outside the listed masters, so its absence from the batches proves nothing and it must
    // not be deleted.
    auto end = command({"E1", "E2", "E3"}, ProcessingMode::MasterSubsetMetadataOnly({"M1", "M2", "M3"}));
    end.mastersUuidsToIngest = std::vector<std::string>{"M1", "M2", "M3"};
    auto result = handler()->execute(end);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(deletions->masters.empty());
    EXPECT_EQ(statuses, (std::vector<std::pair<std::string, Persistence::SourceStatus>>{
                            {"SRC", Persistence::SourceStatus::active}}));
    // A metadata-only pass gives the source back differently: the status goes through the callback
    // and the resources are released, without onFinishIngestion. Were both paths to run, finished
    // would be 1 as well.
    EXPECT_EQ(sourceService->released, 1);
    EXPECT_EQ(sourceService->finished, 0);

    // Now calls the function that writes to the database, not the fixture's recording callback.
    // Setting status 2 first makes the change to 1 visible.
    app.execute("UPDATE source SET status = 2");
    writeSourceStatus(*app.connection, "SRC", Persistence::SourceStatus::active);
    EXPECT_EQ(*app.read([](Database& db) { return db.fetchValue<std::int64_t>("SELECT status FROM source"); }), 1);
}

// MARK: The saga

namespace {

// Plays the steps the saga calls, without database or queue. Each step adds its name to calls
// before doing anything else, so a step that then fails is still logged. The optional members stay
// empty until their step runs, which lets a test tell "never queued" from "queued with empty
// content".
class FakeSteps final : public ExistingSourcePassSteps {
public:
    std::vector<std::string> getMastersUuids(const Persistence::Source&, const std::vector<std::string>& paths) override {
        calls.push_back("getMastersUuids");
        return paths.empty() ? std::vector<std::string>{} : std::vector<std::string>{"M1"};
    }
    std::optional<ExistingSourceAggregate>
    getExistingSourceAggregate(const std::string&, const std::optional<std::vector<std::string>>& uuids) override {
        calls.push_back("getExistingSourceAggregate");
        askedUuids = uuids;
        // Answers with E1 and M1 whatever uuids were asked for, so an asked uuid such as GONE
        // finds no counterpart in the result.
        return ExistingSourceAggregate{source, {"E1"}, {"M1"}, {}};
    }
    void ensureSourceIsIdle(const Persistence::Source&, const std::string&) override { calls.push_back("idle"); }
    CreateSourceResult createSource(const CreateSourceCommand& command) override {
        calls.push_back("createSource");
        created = command;
        return CreateSourceResult::success(SourceCreationSucceededEvent(source, command.sessionUuid));
    }
    StructuresResult createStructures(const CreateSourceStructuresCommand& command) override {
        calls.push_back("createStructures");
        // The id 41 is there to be followed: the saga must carry it from the structures step into
        // the end command's folderIdsToDelete.
        return StructuresResult::success(CreateSourceStructuresCommand::Success(command.sourceUuid, {}, {41}));
    }
    Listing scheduleMasters(const ScheduleListOfCatalogMastersCommand& command,
                            const std::weak_ptr<Shared::CommandHandlerProgressDelegate>&) override {
        calls.push_back("scheduleMasters");
        listed = command;
        // This failure comes back as a result, whereas the snapshot step throws, so the saga is
        // tried with both ways of failing.
        if (failListing)
            return Listing{ScheduleListOfCatalogMastersSaga::Result::failure(
                               CatalogListOfMasterScheduledFailedEvent(source, "no reader")),
                           0, {}};
        return Listing{ScheduleListOfCatalogMastersSaga::Result::success(
                           CatalogListOfMasterScheduledSucceededEvent(source, scheduled, command.sessionUuid)),
                       unread, filtered};
    }
    void scheduleEnd(const EndOfImageExistingSourceMediaProcessedCommand& command,
                     const std::optional<std::string>& afterGroup) override {
        calls.push_back("scheduleEnd");
        end = command;
        endAfter = afterGroup;
    }
    void writeSnapShot(const Persistence::Source&) override {
        calls.push_back("writeSnapShot");
        if (failSnapshot)
            throw std::runtime_error("disk full");
    }
    void handBack(const Persistence::Source&, const ProcessingMode&) override { calls.push_back("handBack"); }

    Persistence::Source source;
    std::vector<std::string> calls;
    std::optional<std::vector<std::string>> askedUuids;
    std::optional<CreateSourceCommand> created;
    std::optional<ScheduleListOfCatalogMastersCommand> listed;
    std::optional<EndOfImageExistingSourceMediaProcessedCommand> end;
    std::optional<std::string> endAfter;
    std::set<std::string> scheduled{"E1"};
    std::int64_t unread = 0;
    std::vector<std::string> filtered;
    bool failListing = false;
    bool failSnapshot = false;
};

// The fake steps receive a copy of the source during setup. A test that changes source afterwards,
// or replaces steps, has to copy it again if the steps are to see the same one.
struct SagaFixture : ::testing::Test {
    std::shared_ptr<FakeSteps> steps = std::make_shared<FakeSteps>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    Persistence::Source source;

    void SetUp() override {
        source.id = 1;
        source.name = "Trip";
        source.type = Persistence::SourceType::Finder;
        source.url = "file:///trip/";
        source.setInternalUuid("SRC");
        steps->source = source;
    }
    // The ingestion uuid comes into being with the command, so the out parameter is the caller's
    // way to learn it and compare it with what the steps received. A null pointer skips this.
    ProcessExistingSourceSaga::Result run(const ProcessingMode& mode, std::string* pass = nullptr) {
        ProcessExistingSourceSaga saga(steps, nullptr);
        saga.eventPublisherDelegate = bus;
        ProcessExistingSourceCommand command("CMD", source, mode, true);
        if (pass)
            *pass = command.ingestionUuid();
        return saga.execute(command);
    }
};

} // namespace

TEST_F(SagaFixture, EachModeGivesItsLoadingOptionsAndFlags) {
    struct Row {
        ProcessingMode mode;
        LoadOptions loadOptions;
        bool preserves;
        std::optional<std::vector<std::string>> listedIds;
        bool onlyChanged;
        MetadataOnlyMasters::Case metadataOnly;
        std::optional<std::vector<std::string>> toIngest;
    };
    // For MasterSubset with M1 and GONE, the loading and the listing are narrowed to E1, the one
    // catalog id found, while the end command keeps both uuids as asked. Path modes load by path
    // and list without ids, and their uuids come from getMastersUuids. SmartIngest is the one mode
    // that restricts itself to changed masters and gives no list. The metadata-only modes preserve
    // the reference date and mark all masters as metadata only.
    const std::vector<Row> rows{
        {ProcessingMode::SmartIngest(), LoadOptions::Full(), false, std::nullopt, true, MetadataOnlyMasters::Case::none,
         std::nullopt},
        {ProcessingMode::MasterSubset({"M1", "GONE"}), LoadOptions::WithExternalIds({"E1"}), false,
         std::vector<std::string>{"E1"}, false, MetadataOnlyMasters::Case::none,
         std::vector<std::string>{"M1", "GONE"}},
        {ProcessingMode::MasterSubsetMetadataOnly({"M1"}), LoadOptions::WithExternalIds({"E1"}), true,
         std::vector<std::string>{"E1"}, false, MetadataOnlyMasters::Case::all, std::vector<std::string>{"M1"}},
        {ProcessingMode::MasterPaths({"/trip/a.jpg"}), LoadOptions::WithPaths({"/trip/a.jpg"}), false, std::nullopt,
         false, MetadataOnlyMasters::Case::none, std::vector<std::string>{"M1"}},
        {ProcessingMode::MasterPathsMetadataOnly({"/trip/a.jpg"}), LoadOptions::WithPaths({"/trip/a.jpg"}), true,
         std::nullopt, false, MetadataOnlyMasters::Case::all, std::vector<std::string>{"M1"}},
    };
    for (const auto& row : rows) {
        // New steps for each row, so that a value left by the previous mode cannot satisfy a
        // check.
        steps = std::make_shared<FakeSteps>();
        steps->source = source;
        std::string pass;
        auto result = run(row.mode, &pass);
        const auto label = Platform::JSON(row.mode).dump();
        ASSERT_TRUE(result.isSuccess()) << label;
        EXPECT_EQ(steps->created->loadOptions, row.loadOptions) << label;
        EXPECT_EQ(steps->created->preservesReferenceDate, row.preserves) << label;
        EXPECT_EQ(steps->created->sessionUuid, pass) << label;
        EXPECT_EQ(steps->listed->mastersExternalIds, row.listedIds) << label;
        EXPECT_EQ(steps->listed->shouldUpdateOnlyChangedMasters, row.onlyChanged) << label;
        EXPECT_TRUE(steps->listed->isPartialIngestion) << label;
        EXPECT_EQ(steps->listed->metadataOnly.kind(), row.metadataOnly) << label;
        EXPECT_EQ(steps->end->mastersUuidsToIngest, row.toIngest) << label;
        EXPECT_EQ(steps->end->folderIdsToDelete, (std::vector<std::int64_t>{41})) << label;
        EXPECT_EQ(steps->end->ingestionUuid, pass) << label;
        // With E1 scheduled, the end command waits for the group named after the ingestion uuid,
        // so that it runs once the masters' messages are through.
        EXPECT_EQ(steps->endAfter, std::optional<std::string>(pass)) << label;
        EXPECT_EQ(result.successEvent()->scheduledMasterUuid, (std::set<std::string>{"E1"})) << label;
    }
    // The log belongs to the last row, a path mode, which is why it opens with getMastersUuids.
    // Existing masters are read before the source is created anew, and the end is queued before
    // the snapshot is written.
    EXPECT_EQ(steps->calls, (std::vector<std::string>{"getMastersUuids", "getExistingSourceAggregate", "idle",
                                                      "createSource", "createStructures", "scheduleMasters",
                                                      "scheduleEnd", "writeSnapShot"}));
}

TEST_F(SagaFixture, APathModeOnACatalogOfAnotherKindFailsBeforeAnyRead) {
    // Changes the fixture's source only; the copy in steps stays a folder, which does not matter
    // because no step may run. The refusal comes so early that there is nothing to hand back
    // either.
    source.type = Persistence::SourceType::Lightroom;
    auto result = run(ProcessingMode::MasterPaths({"/x.jpg"}));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("cantIngestByPathSource"), std::string::npos);
    EXPECT_NE(result.failureEvent()->error.find("file:///trip/"), std::string::npos);
    EXPECT_TRUE(steps->calls.empty());
    EXPECT_EQ(bus->names, (std::vector<std::string>{"QuilloSourceIngestion.ExistingSourceScheduledFailed"}));
}

TEST_F(SagaFixture, WhatTheListingLeftOutTravelsToTheEndAndAnEmptyListingWaitsForNothing) {
    steps->scheduled = {};
    steps->unread = 2;
    steps->filtered = {"SMALL"};
    ASSERT_TRUE(run(ProcessingMode::SmartIngest()).isSuccess());
    // With no master scheduled there is no group to wait for, so the end command is queued without
    // one. The unread count and the filtered ids still reach it, because the end handler needs
    // them to decide what it may delete.
    EXPECT_EQ(steps->endAfter, std::nullopt);
    EXPECT_TRUE(steps->end->scheduledMasterUuid.empty());
    EXPECT_EQ(steps->end->unreadMastersCount, std::optional<std::int64_t>(2));
    EXPECT_EQ(steps->end->filteredCatalogMasterIds, std::optional<std::vector<std::string>>({"SMALL"}));
}

TEST_F(SagaFixture, AFailureBeforeTheEndIsQueuedHandsTheSourceBackAndOneAfterItDoesNot) {
    steps->failListing = true;
    auto result = run(ProcessingMode::SmartIngest());
    ASSERT_FALSE(result.isSuccess());
    // The end command was never queued, so nothing later would give the source back and the saga
    // must do it as its last step.
    EXPECT_EQ(steps->calls.back(), "handBack");
    EXPECT_FALSE(steps->end);

    // The snapshot comes after the end command is queued. A hand-back from the saga here would
    // free the source while the queued work is still due, and the end would then give it back a
    // second time.
    steps = std::make_shared<FakeSteps>();
    steps->source = source;
    steps->failSnapshot = true;
    result = run(ProcessingMode::SmartIngest());
    ASSERT_FALSE(result.isSuccess());
    EXPECT_TRUE(steps->end) << "the end stays queued and hands the source back itself";
    EXPECT_EQ(std::count(steps->calls.begin(), steps->calls.end(), "handBack"), 0);
}

TEST_F(EndFixture, OnlyAMetadataPassByPathsRecordsItsSidecarsAsRead) {
    struct Row {
        ProcessingMode mode;
        std::vector<std::vector<std::string>> recorded;
    };
    // The whole path list is handed over in one call, the image along with its sidecar. The same
    // paths in a pass that is not metadata only record nothing.
    const std::vector<Row> rows{
        {ProcessingMode::MasterPathsMetadataOnly({"/trip/1.jpg", "/trip/1.xmp"}), {{"/trip/1.jpg", "/trip/1.xmp"}}},
        {ProcessingMode::MasterPaths({"/trip/1.jpg", "/trip/1.xmp"}), {}},
        {ProcessingMode::SmartIngest(), {}},
    };
    for (const auto& row : rows) {
        std::vector<std::vector<std::string>> recorded;
        ProcessEndOfExistingSourceDependencies d;
        d.sourceService = sourceService;
        d.deletions = deletions;
        d.messageQueue = queue;
        d.existingSourceRepository = std::make_shared<ExistingSourceRepository>(app.connection);
        d.writeSourceStatus = [](const std::string&, Persistence::SourceStatus) {};
        // Captures the row's local list by reference, which holds because the handler is created
        // and destroyed within the same iteration.
        d.recordSideCarsRead = [&](const std::vector<std::string>& paths, const Persistence::Source& in) {
            EXPECT_EQ(in.internalUuid(), "SRC");
            recorded.push_back(paths);
        };
        ProcessEndOfExistingSourceCommandHandler handler(d);
        // Nothing is scheduled and no message is saved, so the paths recorded can come only from
        // the mode itself, not from what batches reported.
        auto end = command({}, row.mode);
        end.mastersUuidsToIngest = std::vector<std::string>{};
        ASSERT_TRUE(handler.execute(end).isSuccess());
        EXPECT_EQ(recorded, row.recorded) << Platform::JSON(row.mode).dump();
    }
}
