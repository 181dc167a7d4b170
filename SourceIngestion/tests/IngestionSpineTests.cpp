/*
 * Drives the catalog saga with scripted steps that write a line for each call, so the order of the
 * work can be compared as a list of strings. A normal run checks that the source is idle, cleans
 * it up, creates it, builds its structures, saves a snapshot, removes contained sources, lists the
 * masters and queues the end of the ingestion. Tests switch on a failure, call run(), and look at
 * the log, the end commands, the events and the result. The last part checks the cache resync saga
 * with a cache that can throw.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "IngestionHandlerFakes.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogSaga.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ResyncCacheSaga.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using Persistence::Source;

namespace {

// Records every step in order; each can be made to fail.
class ScriptedSteps final : public CatalogIngestionSteps {
public:
    // Steps write their line before they fail, so the log also shows the step that stopped the
    // run. This step and the snapshot fail by throwing, while creation, structures and listing
    // return a failure result; the saga has to handle both.
    void ensureSourceIsIdle(const Source&, const std::string& excluding) override {
        log.push_back("idle " + excluding);
        if (busy)
            throw HandlerError::withURL("sourceIsBusy", "at", "file:///photos/trip");
    }
    // The suffix appears only when cloud resources are to go as well, which lets a test read the
    // flag from the log.
    void cleanupSource(const std::string& uuid, bool cloud) override {
        log.push_back("cleanup " + uuid + (cloud ? " cloud" : ""));
    }
    std::vector<Source> containedSources(const Source& of) override {
        log.push_back("contained " + of.internalUuid());
        return contained;
    }
    void releaseCatalogReader(const std::string& at) override { log.push_back("release " + at); }
    void releaseResources(const Source& s) override { log.push_back("releaseResources " + s.internalUuid()); }
    void setPendingPayload(const Shared::SourceConfigPayload&, const std::string& uuid) override {
        log.push_back("pending " + uuid);
    }
    void savePayload(const Shared::SourceConfigPayload&, const std::string& uuid) override {
        log.push_back("save " + uuid);
    }
    void invalidatePayload(const std::string& uuid) override { log.push_back("invalidate " + uuid); }
    // The check on the load options runs in every test that gets as far as creation, on top of
    // what that test looks at itself.
    CreateSourceResult createSource(const CreateSourceCommand& c) override {
        log.push_back("create " + c.source.internalUuid());
        EXPECT_EQ(c.loadOptions.kind(), LoadOptions::Case::FullWithProgressiveMasters);
        if (failCreation)
            return CreateSourceResult::failure(SourceCreationFailedEvent(c.source, "no volume", c.sessionUuid));
        // Returns a copy with id 42, as if the source had just been stored. Since folder("NEW")
        // has no id, a 42 in later steps proves that the saga went on with the returned source and
        // not with the one in the command.
        Source stored = c.source;
        stored.id = 42;
        return CreateSourceResult::success(SourceCreationSucceededEvent(stored, c.sessionUuid));
    }
    StructuresResult createStructures(const CreateSourceStructuresCommand& c) override {
        log.push_back("structures " + c.sourceUuid);
        if (structuresError)
            return StructuresResult::failure(CreateSourceStructuresCommand::Failure(c.sourceUuid, *structuresError));
        return StructuresResult::success(CreateSourceStructuresCommand::Success(c.sourceUuid, {}, {}));
    }
    void saveIntegritySnapshot(const Source& s) override {
        // Writes -1 for a source without an id, so passing on the unstored source would show up in
        // the log.
        log.push_back("snapshot " + std::to_string(s.id.value_or(-1)));
        if (failSnapshot)
            throw std::runtime_error("disk full");
    }
    ListingResult scheduleMasters(const ScheduleListOfCatalogMastersCommand& c,
                                  const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progress) override {
        log.push_back("masters " + c.ingestionUuid + " " + c.sessionUuid);
        // The weak pointer is expired when no delegate was handed on, so this records whether the
        // saga shares its progress with the listing.
        sawProgress = !progress.expired();
        // The saga asks for the whole catalog: no list of ids, and not a partial ingestion.
        EXPECT_FALSE(c.mastersExternalIds);
        EXPECT_FALSE(c.isPartialIngestion);
        if (failListing)
            return ListingResult::failure(CatalogListOfMasterScheduledFailedEvent(c.source, "read interrupted"));
        return ListingResult::success(CatalogListOfMasterScheduledSucceededEvent(c.source, masters, c.sessionUuid));
    }
    // The log line holds the number of masters and the ingestion the command is to follow. The
    // command itself is kept too, for checks on its source.
    void scheduleEndOfIngestion(const EndOfSourceIngestionCommand& c, const std::string& ingestionUuid) override {
        log.push_back("end " + std::to_string(c.scheduledMastersCount) + " after " + ingestionUuid);
        ends.push_back(c);
    }

    std::vector<std::string> log;
    std::vector<EndOfSourceIngestionCommand> ends;
    std::vector<Source> contained;
    std::set<std::string> masters = {"A", "B", "C"};
    bool busy = false;
    bool failCreation = false;
    bool failSnapshot = false;
    bool failListing = false;
    bool sawProgress = false;
    std::optional<std::string> structuresError;
};

// Keeps only the latest total and completed count, which is enough to see where the saga leaves
// them.
class Progress final : public Shared::CommandHandlerProgressDelegate {
public:
    void setIndeterminate() override { indeterminate = true; }
    void setTotalWorkUnits(std::int64_t t) override { total = t; }
    void setCompletedUnits(std::int64_t c) override { completed = c; }
    std::int64_t completedUnits() override { return completed; }
    void didProgress(std::int64_t) override {}
    void finishProgress() override {}
    bool indeterminate = false;
    std::int64_t total = 0;
    std::int64_t completed = 0;
};

Source folder(const std::string& uuid, std::optional<std::int64_t> id = std::nullopt) {
    Source s;
    s.id = id;
    s.name = uuid;
    s.type = Persistence::SourceType::Finder;
    s.url = "file:///photos/" + uuid;
    s.setInternalUuid(uuid);
    return s;
}

struct SpineFixture : ::testing::Test {
    std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    QuilloTest::RecordingLogger log{"spine"};

    // Makes a new saga for each call from the current steps, so a test may replace steps between
    // runs. The ingestion uuid is set on the command before execute(), because the steps receive
    // it from the first one on.
    ProcessCatalogSaga::Result run(std::optional<std::string> payload = std::nullopt,
                                   Source source = folder("NEW")) {
        ProcessCatalogSaga saga(steps, log.logger());
        saga.eventPublisherDelegate = bus;
        saga.progressDelegate = progress;
        ProcessCatalogCommand command("CMD", source, std::move(payload));
        command.setIngestionUuid("INGEST");
        return saga.execute(command);
    }
};

// Takes the first list by value and appends to that copy, so a shared constant such as
// kUntilSnapshot is not changed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a run without a configuration logs up to the snapshot. The uuid stays NEW throughout, and
// 42 is the id given by creation.
const std::vector<std::string> kUntilSnapshot = {"idle INGEST", "cleanup NEW", "create NEW", "structures NEW",
                                                 "snapshot 42"};

} // namespace

// Old sources inside the new folder are removed only after the snapshot of the new one is saved.
// Removing them earlier would lose them whenever creation or the structures failed.
TEST_F(SpineFixture, ContainedSourcesGoOnlyOnceTheNewSourceStands) {
    steps->contained = {folder("OLD1", 1), folder("OLD2")};
    auto result = run();
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    // For each contained source the cleanup comes before the release of its reader. OLD2 has no id
    // but gets the same two steps as OLD1.
    const auto expected = kUntilSnapshot + std::vector<std::string>{"contained NEW",
                                                                    "cleanup OLD1",
                                                                    "release file:///photos/OLD1",
                                                                    "cleanup OLD2",
                                                                    "release file:///photos/OLD2",
                                                                    "masters INGEST INGEST",
                                                                    "end 3 after INGEST"};
    EXPECT_EQ(steps->log, expected);
    EXPECT_EQ(result.successEvent()->scheduledMastersCount, 3);
    EXPECT_EQ(result.successEvent()->source.id, std::optional<std::int64_t>(42));
    EXPECT_EQ(result.successEvent()->uuid, "CMD");
    ASSERT_EQ(steps->ends.size(), 1u);
    EXPECT_EQ(steps->ends[0].source.id, std::optional<std::int64_t>(42));
    EXPECT_FALSE(steps->ends[0].isSourceFastSync);
    // Only the contained source with an id is announced.
    EXPECT_EQ(std::count(bus->names.begin(), bus->names.end(),
                         "QuilloSourceIngestion.ContainedSourceCleanedSuccessEvent"),
              1);
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.CatalogSchedulingSucceededEvent");
    EXPECT_TRUE(progress->indeterminate);
    EXPECT_EQ(progress->total, 100);
    // The saga itself accounts for 10 of the 100 units, and that is where the count stands when it
    // returns.
    EXPECT_EQ(progress->completed, 10);
    EXPECT_TRUE(steps->sawProgress);
    EXPECT_FALSE(log.linesContaining("ProcessCatalogSaga: NEW completly parsed and snapshot saved.").empty());
    EXPECT_FALSE(log.linesContaining("[CommandHandler] Command succeeded: ").empty());
}

// The idle check comes before the first step that deletes anything. A busy source therefore leaves
// a single log line: no cleanup, no creation and no end command.
TEST_F(SpineFixture, ABusyCatalogIsLeftAlone) {
    steps->busy = true;
    steps->contained = {folder("OLD1", 1)};
    auto result = run();
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("sourceIsBusy"), std::string::npos);
    EXPECT_EQ(steps->log, (std::vector<std::string>{"idle INGEST"}));
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.CatalogProcessingFailedEvent");
}

// Without a stored source there is no ingestion to end, so no end command is queued and the
// failure carries a source without an id. The resources held for the new source are released
// instead.
TEST_F(SpineFixture, AFailedCreationDeletesNoContainedSourceAndReleasesTheReader) {
    steps->failCreation = true;
    steps->contained = {folder("OLD1", 1)};
    auto result = run();
    ASSERT_FALSE(result.isSuccess());
    // The handler's failure comes wrapped as a failed command.
    EXPECT_EQ(result.failureEvent()->error.rfind("Command failed with error:", 0), 0u);
    EXPECT_EQ(steps->log, (std::vector<std::string>{"idle INGEST", "cleanup NEW", "create NEW",
                                                    "releaseResources NEW"}));
    EXPECT_TRUE(steps->ends.empty());
    EXPECT_FALSE(result.failureEvent()->source.id);
}

// Once the source is stored, its ingestion has to be closed whichever step fails. The end command
// then carries a count of 0 and the stored source with id 42.
TEST_F(SpineFixture, EveryFailureAfterCreationStillEndsTheIngestion) {
    struct Row {
        std::string name;
        std::function<void(ScriptedSteps&)> arrange;
        std::vector<std::string> lastSteps;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"listing", [](ScriptedSteps& s) { s.failListing = true; },
         {"masters INGEST INGEST", "end 0 after INGEST"}, "Command failed with error:"},
        {"snapshot", [](ScriptedSteps& s) { s.failSnapshot = true; }, {"snapshot 42", "end 0 after INGEST"},
         "disk full"},
        {"structures", [](ScriptedSteps& s) { s.structuresError = "bad album"; },
         {"structures NEW", "end 0 after INGEST"},
         "fromCommandHandler(name: \"CreateSourceStructuresCommandHandler: bad album\")"},
    };
    for (const auto& row : rows) {
        // New steps for each row start with an empty log and no failure set; run() picks them up
        // from the fixture.
        steps = std::make_shared<ScriptedSteps>();
        steps->contained = {folder("OLD1", 1)};
        row.arrange(*steps);
        auto result = run();
        ASSERT_FALSE(result.isSuccess()) << row.name;
        EXPECT_NE(result.failureEvent()->error.find(row.error), std::string::npos)
            << row.name << ": " << result.failureEvent()->error;
        // The last two entries are the failing step and the end command, which shows that nothing
        // ran between them. Stepping back two is valid because idle, cleanup and create are logged
        // in every row.
        std::vector<std::string> tail(steps->log.end() - 2, steps->log.end());
        EXPECT_EQ(tail, row.lastSteps) << row.name;
        ASSERT_EQ(steps->ends.size(), 1u) << row.name;
        EXPECT_EQ(steps->ends[0].source.id, std::optional<std::int64_t>(42));
        EXPECT_EQ(result.failureEvent()->source.id, std::optional<std::int64_t>(42));
        const bool containedCleaned =
            std::find(steps->log.begin(), steps->log.end(), "cleanup OLD1") != steps->log.end();
        // Listing is the only one of the three steps that comes after the contained sources are
        // removed, so OLD1 survives the other two failures.
        EXPECT_EQ(containedCleaned, row.name == "listing") << row.name;
    }
}

// A folder source gets its configuration in two stages: it is held as pending and the cached
// reader released before creation, then saved once the source exists. Other types only get the
// second stage.
TEST_F(SpineFixture, TheConfigurationIsHeldForFolderSourcesAndStoredForAll) {
    auto result = run(std::string(R"({"schemaVersion":1,"values":{}})"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(std::vector<std::string>(steps->log.begin(), steps->log.begin() + 6),
              (std::vector<std::string>{"idle INGEST", "cleanup NEW", "pending NEW", "release file:///photos/NEW",
                                        "create NEW", "save NEW"}));
    // The invalidation follows the save, so a later read of the configuration cannot be served
    // from a copy older than what was just stored.
    EXPECT_EQ(steps->log[6], "invalidate NEW");

    steps = std::make_shared<ScriptedSteps>();
    // Only the type differs from the first run, so the missing pending step comes from the type
    // and not from the configuration.
    Source lightroom = folder("LR");
    lightroom.type = Persistence::SourceType::Lightroom;
    result = run(std::string(R"({"schemaVersion":1,"values":{}})"), lightroom);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(std::count(steps->log.begin(), steps->log.end(), "pending LR"), 0);
    EXPECT_EQ(std::count(steps->log.begin(), steps->log.end(), "save LR"), 1);
}

TEST_F(SpineFixture, CloudSourcesAskForTheirCloudResourcesToGo) {
    Source cloud = folder("CLOUD");
    cloud.type = Persistence::SourceType::LightroomCloud;
    ASSERT_TRUE(run(std::nullopt, cloud).isSuccess());
    // Entry 0 is the idle check, so the cleanup is at index 1.
    EXPECT_EQ(steps->log[1], "cleanup CLOUD cloud");
}

// Neither a bus nor a progress delegate is set, and the saga must still run to its end. An empty
// catalog is a success, and its end command is queued with a count of 0.
TEST_F(SpineFixture, AnEmptyCatalogWithoutDelegates) {
    steps->masters = {};
    ProcessCatalogSaga saga(steps, log.logger());
    ProcessCatalogCommand command("CMD", folder("NEW"), std::nullopt);
    command.setIngestionUuid("INGEST");
    auto result = saga.execute(command);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->scheduledMastersCount, 0);
    // at() throws when no end command was queued, where [0] would read past the end of the vector.
    EXPECT_EQ(steps->ends.at(0).scheduledMastersCount, 0);
    EXPECT_FALSE(log.linesContaining("[CommandHandler] Command succeeded: ").empty());
}

// By the time the success event is refused, the end command has been queued with its real count.
// The result turns into a failure, but no second end command may follow.
TEST_F(SpineFixture, ASuccessThatCannotBePublishedIsAFailureButTheEndStaysQueued) {
    bus->failOn = "QuilloSourceIngestion.CatalogSchedulingSucceededEvent";
    auto result = run();
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(steps->ends.size(), 1u);
    EXPECT_FALSE(log.linesContaining("[CommandHandler] Command failed: ").empty());
}

namespace {

// Counts a call before it may throw, so failed attempts are included in calls.
class FlakyCache final : public SearchCacheResyncing {
public:
    void syncCache() override {
        ++calls;
        if (fail)
            throw std::runtime_error("analytic store closed");
    }
    int calls = 0;
    bool fail = false;
};

} // namespace

TEST(ResyncCacheSaga, ResynchronisesAndReportsItsOutcome) {
    auto cache = std::make_shared<FlakyCache>();
    auto bus = std::make_shared<Bus>();
    ResyncCacheSaga saga(cache);
    saga.eventPublisherDelegate = bus;
    EXPECT_TRUE(saga.execute(ResyncCacheCommand()).isSuccess());
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.ResyncCacheSuccessEvent");

    cache->fail = true;
    auto failed = saga.execute(ResyncCacheCommand());
    ASSERT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.failureEvent()->error, "analytic store closed");
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.ResyncCacheFailedEvent");

    // The cache works again and the bus refuses instead. The resync itself succeeds, yet the
    // result is a failure because its success could not be announced.
    cache->fail = false;
    bus->failOn = "QuilloSourceIngestion.ResyncCacheSuccessEvent";
    auto unpublished = saga.execute(ResyncCacheCommand());
    ASSERT_FALSE(unpublished.isSuccess());
    EXPECT_NE(unpublished.failureEvent()->error.find("bus refused"), std::string::npos);

    // A saga without a publisher skips the announcement and still succeeds.
    ResyncCacheSaga quiet(cache);
    EXPECT_TRUE(quiet.execute(ResyncCacheCommand()).isSuccess());
    // Four runs make four calls: one success, one throw, one unpublished success and one without a
    // bus. A retry after a failure would raise the number.
    EXPECT_EQ(cache->calls, 4);
}
