/*
 * Runs the saga that processes one master of a catalog against a migrated database, with its
 * working steps replaced by a recorder. A command names the catalog URL, the source and the
 * master; the saga finds the reader in the cache under that URL, and the recorded steps show
 * whether it created the master, refreshed its metadata or just updated its structures. The tests
 * also count published events, since each run should publish its one result. Rows needed by a case
 * must be recorded before execute is called.
 */
#include <gtest/gtest.h>

#include "Core/FileIdentity/FileIdentity.h"

#include <mutex>

#include "FakeCatalogHelper.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;

namespace {

// A minimal catalog master: an id and a path that may be missing. The fixture gives it no path.
class Photo : public CatalogKit::MasterDefinition {
public:
    Photo(std::string id, std::optional<std::string> path) : id_(std::move(id)), path_(std::move(path)) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> masterPath() const override { return path_; }

private:
    std::string id_;
    std::optional<std::string> path_;
};

// Plays the steps the saga calls and counts or keeps the requests the tests ask about. It writes
// nothing to the database, so a change in a row after a run comes from elsewhere than these steps.
// The steps no test looks at simply succeed with empty results.
class RecordingSteps final : public MasterProcessingSteps {
public:
    Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>
    downloadMasterMedias(const DownloadMasterMediasCommand&) override {
        return Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>::success({});
    }
    Result<MasterCreationSucceededEvent, MasterCreationFailedEvent> createMaster(const CreateMasterCommand& c) override {
        // Counted before the failure switch is looked at, so a failed attempt is a creation too.
        ++creations;
        if (failCreation)
            return Result<MasterCreationSucceededEvent, MasterCreationFailedEvent>::failure(
                MasterCreationFailedEvent(c.catalogUrl, c.sourceUuid, c.catalogMasterId, "disk full"));
        MasterCreationSucceededEvent created;
        // These fixed ids appear nowhere in the database. Finding them in the saga's result
        // therefore proves that they were passed on from this step.
        created.masterUuid = "NEW-MASTER";
        created.versionsUuids = {"NEW-V"};
        created.versionsIds = {42};
        return Result<MasterCreationSucceededEvent, MasterCreationFailedEvent>::success(created);
    }
    MasterThumbnailsOutcome computeThumbnails(const std::string&, const std::string&, const std::string&,
                                              const std::set<std::string>&) override {
        return {};
    }
    Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>
    updateVersionsStruct(const UpdateVersionsStructCommand& c) override {
        structureUpdates.push_back(c);
        return Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>::success({});
    }
    Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>
    refreshVersionMetadata(const RefreshVersionMetadataCommand& c) override {
        ++refreshes;
        // The refusal is an ordinary failure result and not an exception, so the saga has to
        // decide how to go on from it.
        if (!refreshSucceeds)
            return Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>::failure(
                VersionMetadataRefreshFailedEvent(c.sourceUuid, c.catalogMasterId, false, "refused"));
        VersionMetadataRefreshedEvent e;
        e.masterUuid = c.masterUuid;
        e.versionsUuids = {"V1"};
        return Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>::success(e);
    }
    Result<SourceCreationSucceededEvent, SourceCreationFailedEvent> createSource(const CreateSourceCommand&) override {
        return Result<SourceCreationSucceededEvent, SourceCreationFailedEvent>::success({});
    }
    Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>
    createSourceStructures(const CreateSourceStructuresCommand&) override {
        return Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>::success({});
    }

    int creations = 0;
    int refreshes = 0;
    bool failCreation = false;
    bool refreshSucceeds = true;
    std::vector<UpdateVersionsStructCommand> structureUpdates;
};

// Keeps the published events so that they can be counted. The lock guards the vector while events
// are added; the tests read it after execute has returned.
class CountingPublisher final : public Shared::EventPublisherDelegate {
public:
    void publishEvent(Shared::EventPtr event, std::type_index) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns null at once and does not run the work it is given, so code that relied on waiting
    // for an event would get no answer here.
    Shared::EventPtr waitForMatchingEvent(std::optional<double>, Matcher, StartWork, Platform::CancellationToken) override {
        return nullptr;
    }
    std::mutex mutex;
    std::vector<Shared::EventPtr> events;
};

class ProcessCatalogMasterSagaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The volume comes first because the source row refers to it by id. The source's uuid, S1,
        // has to match the one in command().
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', "
                    "'file:///photos/', 2, 0)");
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (1, 'S', 1, 'file:///photos/', 5, 1, 'S1', 'S1', 0)");
        // E1 is the only master the reader knows, which lets another id stand for a master that
        // cannot be found.
        reader->storeMaster(std::make_shared<Photo>("E1", std::nullopt));
        // The cache key must be the same URL that command() sends, or the saga would not find this
        // reader.
        cache->setCatalogReader(catalogUrl, reader);
        ProcessCatalogMasterSagaDependencies d;
        d.catalogReaderCache = cache;
        d.steps = steps;
        d.existingSourceRepository = std::make_shared<ExistingSourceRepository>(app.connection);
        saga = std::make_shared<ProcessCatalogMasterSaga>(d);
        saga->eventPublisherDelegate = publisher;
    }
    // Stores E1 as already ingested, with one version. The argument sets captureDateRereadPending:
    // 0 for an unchanged master, 1 for one whose capture date still has to be read again.
    void recordMaster(std::int64_t reread = 0) {
        // The uuid the source and the catalog id give the master.
        app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, status, mediaFileType, "
                    "captureDateRereadPending, fileWidth, fileHeight, pixelWidth, pixelHeight) VALUES (1, 1, 1, ?, "
                    "'E1', 0, 0, ?, 1, 1, 1, 1)",
                    arguments(Core::FileIdentity::sha256Identifier("S1", "E1"), reread));
        // The id 7 and the uuid V1 are what the unchanged case expects to get back, so they must
        // stay in step with that test.
        app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, type, pixelWidth, "
                    "pixelHeight) VALUES (7, 1, 1, 'V1', 'VE1', 0, 1, 1)");
    }
    // The default is the known master E1, with metadataOnly left unset, which is a third state
    // beside true and false.
    ProcessCatalogMasterCommand command(const std::string& masterId = "E1", std::optional<bool> metadataOnly = {}) {
        return ProcessCatalogMasterCommand("C1", catalogUrl, "S1", masterId, "SESSION", true, metadataOnly);
    }

    const std::string catalogUrl = "file:///photos/";
    MigratedAppDatabase app;
    std::shared_ptr<InMemoryCatalogReaderCache> cache = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<CatalogReader> reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos"));
    std::shared_ptr<RecordingSteps> steps = std::make_shared<RecordingSteps>();
    std::shared_ptr<CountingPublisher> publisher = std::make_shared<CountingPublisher>();
    std::shared_ptr<ProcessCatalogMasterSaga> saga;
};

} // namespace

TEST_F(ProcessCatalogMasterSagaTest, ANewMasterIsCreatedAndItsStructuresUpdated) {
    auto result = saga->execute(command());
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    auto event = *result.successEvent();
    EXPECT_TRUE(event.masterIsTouched);
    EXPECT_EQ(event.masterUuid, "NEW-MASTER");
    EXPECT_EQ(event.versionsIds, (std::set<std::int64_t>{42}));
    EXPECT_EQ(steps->creations, 1);
    // The structure update follows the creation and has to use the uuid the creation returned, not
    // one worked out beforehand.
    ASSERT_EQ(steps->structureUpdates.size(), 1u);
    EXPECT_EQ(steps->structureUpdates[0].masterUuid, "NEW-MASTER");
    EXPECT_EQ(publisher->events.size(), 1u);
}

TEST_F(ProcessCatalogMasterSagaTest, AnUnchangedMasterOnlyGetsItsStructuresUpdated) {
    recordMaster();
    auto result = saga->execute(command());
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    EXPECT_FALSE(result.successEvent()->masterIsTouched);
    // No step returned this id; it can only come from the representation row, so the saga has to
    // read existing versions from the database.
    EXPECT_EQ(result.successEvent()->versionsIds, (std::set<std::int64_t>{7}));
    EXPECT_EQ(steps->creations, 0);
    ASSERT_EQ(steps->structureUpdates.size(), 1u);
    EXPECT_EQ(steps->structureUpdates[0].masterUuid, Core::FileIdentity::sha256Identifier("S1", "E1"));
    EXPECT_EQ(steps->structureUpdates[0].versionUuid, (std::vector<std::string>{"V1"}));
}

TEST_F(ProcessCatalogMasterSagaTest, APendingCaptureDateRereadRefreshesTheMetadataOrIsMarkedFailed) {
    // Both runs use the same row. The first refresh succeeds, but the recorder does not touch the
    // database, so the mark is still there to make the second run try again.
    recordMaster(1);
    auto refreshed = saga->execute(command());
    ASSERT_TRUE(refreshed.isSuccess());
    EXPECT_EQ(steps->refreshes, 1);
    EXPECT_EQ(steps->creations, 0);

    steps->refreshSucceeds = false;
    auto refused = saga->execute(command());
    // A refused refresh does not fail the saga. The master itself is unchanged, so the run still
    // counts as a success.
    ASSERT_TRUE(refused.isSuccess());
    EXPECT_EQ(steps->creations, 0) << "a refused refresh of an unchanged master only updates its structures";
    auto state = app.read([](CorePersistence::Database& db) {
        return db.fetchValue<std::int64_t>("SELECT captureDateRereadPending FROM master WHERE id = 1");
    });
    // The mark goes from 1 to 2 when the refresh is refused, so the refusal is kept in the row and
    // can be told from a reread that is still pending.
    EXPECT_EQ(state, 2);
}

TEST_F(ProcessCatalogMasterSagaTest, EveryFailureIsOneFailureResultPublishedOnce) {
    steps->failCreation = true;
    auto failed = saga->execute(command());
    ASSERT_TRUE(failed.isFailure());
    // The text given by the step must survive in the saga's error, so that the cause can still be
    // read from the final result.
    EXPECT_NE(failed.failureEvent()->error.find("disk full"), std::string::npos);
    // No master was created, so there is no uuid to report, and the structure update must not run
    // after the failure.
    EXPECT_EQ(failed.failureEvent()->masterUuid, std::nullopt);
    EXPECT_TRUE(steps->structureUpdates.empty());

    // The reader has no master with this id, so the saga fails before creation, by another path
    // but with the same kind of result.
    auto unknown = saga->execute(command("nowhere"));
    ASSERT_TRUE(unknown.isFailure());
    EXPECT_NE(unknown.failureEvent()->error.find("noMasterFound"), std::string::npos);
    // Two failed runs give two events, one for each; a failure published both where it arises and
    // at the end would give more.
    EXPECT_EQ(publisher->events.size(), 2u);

    saga->eventPublisherDelegate = nullptr;
    EXPECT_TRUE(saga->execute(command("nowhere")).isFailure()) << "without a publisher the result is still returned";
}
