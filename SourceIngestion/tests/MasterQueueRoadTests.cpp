/*
 * Drives a small ingestion through a real message queue and worker: one command per master, then
 * the end of the batch, then the end of the source. The masters share a group, the batch end is
 * scheduled after that group, and the source end depends on the batch message. Fakes replace the
 * steps that create masters and the source service, while the queue and its storage are real. Two
 * of the four group messages are made to fail, and the test checks that the chain still reaches
 * its end with the right outcome for each master.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeCatalogHelper.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using MessageQueue::MessageStatus;

namespace {

// The smallest master the reader can store: an id and no file path.
class Photo : public CatalogKit::MasterDefinition {
public:
    explicit Photo(std::string id) : id_(std::move(id)) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string id_;
};

// Steps for the saga that report success without doing the work, apart from refreshing version
// metadata. They keep the test on the queue's behaviour and away from files and media.
class CreatingSteps final : public MasterProcessingSteps {
public:
    Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>
    downloadMasterMedias(const DownloadMasterMediasCommand&) override {
        return Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>::success({});
    }
    // The uuids are derived from the catalog id, so E1 becomes master M-E1 with the single version
    // V-E1, and two masters never share one.
    Result<MasterCreationSucceededEvent, MasterCreationFailedEvent> createMaster(const CreateMasterCommand& c) override {
        MasterCreationSucceededEvent e;
        e.catalogUrl = c.catalogUrl;
        e.masterUuid = "M-" + c.catalogMasterId;
        e.versionsUuids = {"V-" + c.catalogMasterId};
        return Result<MasterCreationSucceededEvent, MasterCreationFailedEvent>::success(e);
    }
    MasterThumbnailsOutcome computeThumbnails(const std::string&, const std::string&, const std::string&,
                                              const std::set<std::string>&) override {
        // An empty outcome: no version touched and no failure reported, so thumbnails cannot fail
        // a master here.
        return {};
    }
    Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>
    updateVersionsStruct(const UpdateVersionsStructCommand&) override {
        return Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>::success({});
    }
    // The one step that reports failure. The test expects E1 and E2 to end as done all the same,
    // so their outcome must not hang on this step.
    Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>
    refreshVersionMetadata(const RefreshVersionMetadataCommand& c) override {
        return Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>::failure(
            VersionMetadataRefreshFailedEvent(c.sourceUuid, c.catalogMasterId, false, "no"));
    }
    Result<SourceCreationSucceededEvent, SourceCreationFailedEvent> createSource(const CreateSourceCommand&) override {
        return Result<SourceCreationSucceededEvent, SourceCreationFailedEvent>::success({});
    }
    Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>
    createSourceStructures(const CreateSourceStructuresCommand&) override {
        return Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>::success({});
    }
};

// Grants every access and otherwise does nothing but count finished ingestions, which is the
// effect the test looks for at the end of the chain.
class FinishingService final : public SourceService {
public:
    SourceAggregate createSourceAggregate(CatalogReader&, const Persistence::Source&) override { return {}; }
    SourceStructuresAggregate createStructuresAggregate(const Persistence::Source&, CatalogReader&) override { return {}; }
    bool grantAccessToCatalogFolder(const Persistence::Source&) override { return true; }
    bool grantAccessToMasterVolumes(const SourceAggregate&) override { return true; }
    Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader*, const Persistence::Source&,
                                                         Persistence::SourceIngestionStatus) override {
        return {};
    }
    void emitIngestionEvent(SourceAggregate&, Persistence::SourceIngestionStatus, CatalogReader*) override {}
    void saveCatalogIntegrity(const Persistence::Source&) override {}
    void onFinishIngestion(const Persistence::Source&) override { ++finished; }
    void markFolderSourceIngested(const Persistence::Source&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&) override {}
    void ensureSourceIsIdle(const Persistence::Source&, const std::optional<std::string>&,
                            const std::set<std::string>&) override {}
    void releaseResources(const Persistence::Source&) override {}
    // Atomic because a handler run by the worker may raise it on another thread than the one that
    // reads it.
    std::atomic<int> finished{0};
};

} // namespace

// Expects E1 and E2 to succeed, GONE to fail inside the saga and C-BROKEN to fail before it, with
// the batch and the source still finishing.
TEST(MasterQueueRoad, MastersBatchAndEndRunOnTheQueueWithOneOutcomePerMaster) {
    MigratedAppDatabase app;
    QuilloTest::TempDir queueDir;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = queueDir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    auto scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());

    // This string is the key of the reader cache, and the commands carry it too. Both have to
    // match exactly for the saga to find the reader.
    const std::string catalogUrl = "file:///photos/";
    auto readers = std::make_shared<InMemoryCatalogReaderCache>();
    auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos"));
    // E1 and E2 are stored and GONE is not, which is what makes the third master fail below.
    reader->storeMaster(std::make_shared<Photo>("E1"));
    reader->storeMaster(std::make_shared<Photo>("E2"));
    readers->setCatalogReader(catalogUrl, reader);
    auto finishing = std::make_shared<FinishingService>();

    auto container = Platform::Container::create();
    // The saga is built when the container is asked for it, and the captures are references. The
    // locals it uses are declared before the container, so they outlive it.
    container->registerFactory<ProcessCatalogMasterSaga>([&] {
        ProcessCatalogMasterSagaDependencies d;
        d.catalogReaderCache = readers;
        d.steps = std::make_shared<CreatingSteps>();
        // A real repository on the migrated database, unlike the faked steps next to it.
        d.existingSourceRepository = std::make_shared<ExistingSourceRepository>(app.connection);
        d.messageQueue = queue;
        return std::make_shared<ProcessCatalogMasterSaga>(d);
    });
    container->registerFactory<EndOfBatchCatalogMasterCommandHandler>(
        [&] { return std::make_shared<EndOfBatchCatalogMasterCommandHandler>(queue, nullptr); });
    // Shares the finishing service with the test, so the handler's call can be counted after the
    // run.
    container->registerFactory<EndOfSourceIngestionCommandHandler>(
        [&] { return std::make_shared<EndOfSourceIngestionCommandHandler>(nullptr, finishing); });
    Shared::CommandHandlerRegistry registry(std::make_shared<Shared::ResolverCommandHandlerFactory>(container), scheduler);
    // Connects the command types to the handlers registered in the container above. It has to
    // happen before the worker starts taking messages.
    registerIngestionQueueHandlers(registry);

    const std::string session = "SESSION";
    const std::string group = "BATCH-1";
    // The message uuids become C-E1, C-E2 and C-GONE, and the checks at the end look the messages
    // up by them. The shared group is what the batch end waits for.
    for (const auto& id : {"E1", "E2", "GONE"})
        scheduler->schedule(ProcessCatalogMasterCommand(std::string("C-") + id, catalogUrl, "S1", id, session, true,
                                                        std::nullopt),
                            session, std::nullopt, group);
    // A message whose input does not decode fails alone.
    MessageQueue::Message broken("C-BROKEN", MessageStatus::ready, std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                 "{\"uuid\":\"C-BROKEN\"}", group);
    // The session is set apart from the constructor. With the same session and group as the
    // others, this message belongs to the batch, so its failure is part of what the batch end has
    // to cope with.
    broken.sessionUuid = session;
    // Saved straight to the queue, since the scheduler takes a command object and could not be
    // given this incomplete input.
    queue->save(broken);
    // Scheduled once the four group messages are in the queue. It has to run after they have
    // finished, whether done or failed: two of them fail and this message must still complete.
    auto batch = scheduler->scheduleAfterGroup(
        EndOfBatchCatalogMasterCommand("S1", catalogUrl, group, session, false, session, std::string("END-BATCH")),
        session, group);
    // Carries just the internal uuid S1, the same source the master commands name.
    Persistence::Source source;
    source.setInternalUuid("S1");
    // Takes the batch message's uuid as its dependency, so the source cannot end before the batch
    // has.
    auto end = scheduler->schedule(EndOfSourceIngestionCommand(source, 3, session, false, std::string("END")), session,
                                   batch.uuid);

    Shared::Worker worker("host", "ingestion", TaskPool::TaskPriority::utility, queue, registry, nullptr, 1,
                          MessageQueue::PopPriority());
    worker.run();
    // A message that is not found reads as pending, so polling goes on and no null is
    // dereferenced.
    auto statusOf = [&](const std::string& uuid) {
        auto m = queue->message(uuid);
        return m ? m->status : MessageStatus::pending;
    };
    // END is last in the chain, so waiting for it covers the batch and the masters too. The wait
    // gives up after 60 seconds and returns false.
    bool ended = QuilloTest::eventually([&] { return statusOf("END") == MessageStatus::done; }, std::chrono::seconds(60));
    // Stopped before the assertion, because a failed ASSERT leaves the function at once and would
    // skip this call.
    worker.stop();
    ASSERT_TRUE(ended) << "end of ingestion status " << MessageQueue::toString(statusOf("END"));

    EXPECT_EQ(statusOf("C-E1"), MessageStatus::done);
    EXPECT_EQ(statusOf("C-E2"), MessageStatus::done);
    // This command decodes well, but the reader holds no master with that id.
    EXPECT_EQ(statusOf("C-GONE"), MessageStatus::failed);
    EXPECT_EQ(statusOf("C-BROKEN"), MessageStatus::failed);
    // The uuid was given by hand when the batch end was scheduled. The source end depends on this
    // message, so by now it has run.
    auto batchOutput = queue->message("END-BATCH")->output;
    ASSERT_TRUE(batchOutput);
    auto event = Platform::decodeJSON<BatchCatalogMasterProcessingSucceededEvent>(*batchOutput);
    std::vector<std::string> ids = event.catalogMasterIds;
    // The order in which masters are listed is not part of the check, so the ids are sorted first.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"E1", "E2"}));
    // Two messages failed but one error is listed. GONE reached the saga and has a catalog id to
    // report, while C-BROKEN never became a command.
    ASSERT_EQ(event.masterErrors.size(), 1u);
    EXPECT_EQ(event.masterErrors[0].catalogMasterId, "GONE");
    // Exactly one, so the end of ingestion neither got skipped nor ran twice.
    EXPECT_EQ(finishing->finished.load(), 1);
}
