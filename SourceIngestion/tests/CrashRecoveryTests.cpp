/*
 * Restarts work on one catalog from what the message queue and the database still hold, with no
 * reader in memory. The test seeds two database rows and four queue messages, then executes the
 * saga for the message that was running. The saga gets its reader through the factory, creates the
 * source for the masters named by the queue, and reads masters in a parsing task. That task must
 * end before the message states are checked, because reading the catalog decides which messages
 * stay, are cancelled or fail. Fake steps answer at once, so the result depends on the saga, the
 * reader and the queue.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "ModuleTestSupport.h"
#include "FakeCatalogHelper.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using MessageQueue::Message;
using MessageQueue::MessageStatus;

namespace {

// A master known by its id alone. It has no path, which is enough here because the fake steps
// build their answers from ids.
class Photo : public CatalogKit::MasterDefinition {
public:
    explicit Photo(std::string id) : id_(std::move(id)) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }

private:
    std::string id_;
};

// A catalog whose masters are read through the trigger, as the real readers deliver them.
class TriggeringHelper final : public FakeCatalogHelper {
public:
    TriggeringHelper(std::filesystem::path url, std::vector<std::string> ids)
        : FakeCatalogHelper(std::move(url)), ids_(std::move(ids)) {}
    // The mutex guards target_, so a target can be set or removed on one thread while masters()
    // runs on another.
    void setTarget(std::shared_ptr<MasterTrigger> target) override {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
    }
    void removeTarget() override {
        std::lock_guard lock(mutex_);
        target_.reset();
    }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef,
                                             const std::optional<std::vector<std::string>>& filter) override {
        // The target is copied under the lock and called after the lock is released. A callback
        // that came back to removeTarget() would otherwise block on the same non-recursive mutex,
        // and the copy keeps the target alive until the loop ends.
        std::shared_ptr<MasterTrigger> target;
        {
            std::lock_guard lock(mutex_);
            target = target_;
        }
        std::vector<MasterDefinitionPtr> read;
        for (const auto& id : ids_) {
            // No filter means every id, while an empty filter matches none. With ids E1 and E2, a
            // filter of E2 and E9 yields E2 alone: an unknown id is skipped without an error, so
            // the caller has to notice what did not come back.
            if (filter && std::find(filter->begin(), filter->end(), id) == filter->end())
                continue;
            auto master = std::make_shared<Photo>(id);
            read.push_back(master);
            // Each master is delivered as it is read, before the full list is returned. Without a
            // target the list is still complete.
            if (target)
                target->trigger(master, 1.0);
        }
        return read;
    }

private:
    std::vector<std::string> ids_;
    std::mutex mutex_;
    std::shared_ptr<MasterTrigger> target_;
};

// Answers the saga's steps without touching a catalog or a database, and records which masters the
// source was created for.
class SourceSteps final : public MasterProcessingSteps {
public:
    Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>
    downloadMasterMedias(const DownloadMasterMediasCommand&) override {
        return Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>::success({});
    }
    Result<MasterCreationSucceededEvent, MasterCreationFailedEvent> createMaster(const CreateMasterCommand& c) override {
        MasterCreationSucceededEvent e;
        // The uuid is derived from the catalog id, so E1 becomes M-E1 and the test can tell which
        // master the result belongs to.
        e.masterUuid = "M-" + c.catalogMasterId;
        return Result<MasterCreationSucceededEvent, MasterCreationFailedEvent>::success(e);
    }
    MasterThumbnailsOutcome computeThumbnails(const std::string&, const std::string&, const std::string&,
                                              const std::set<std::string>&) override {
        return {};
    }
    Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>
    updateVersionsStruct(const UpdateVersionsStructCommand&) override {
        return Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>::success({});
    }
    Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>
    refreshVersionMetadata(const RefreshVersionMetadataCommand& c) override {
        // This step reports a failure where its neighbours report success; the master is still
        // expected to succeed.
        return Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>::failure(
            VersionMetadataRefreshFailedEvent(c.sourceUuid, c.catalogMasterId, false, "no"));
    }
    Result<SourceCreationSucceededEvent, SourceCreationFailedEvent> createSource(const CreateSourceCommand& c) override {
        std::lock_guard lock(mutex);
        // Each call replaces the list, so the test sees the ids of the last source creation.
        createdFor = c.loadOptions.mastersExternalIds();
        return Result<SourceCreationSucceededEvent, SourceCreationFailedEvent>::success({});
    }
    Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>
    createSourceStructures(const CreateSourceStructuresCommand&) override {
        return Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>::success({});
    }
    std::mutex mutex;
    std::vector<std::string> createdFor;
};

// Taken from the command class, so the seeded messages carry the type name of the command that is
// executed.
const std::string kName(ProcessCatalogMasterCommand::qualifiedTypeName);

} // namespace

TEST(CrashRecovery, RebuildsTheReaderResumesHeldMessagesCancelsDoublesAndFailsMastersThatAreGone) {
    MigratedAppDatabase app;
    // The volume goes in first because the source row refers to it by volumeId 1. The url and
    // internalUuid of the source are the ones the command names below.
    app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', 'file:///', 2, 0)");
    app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                "lastIngestionStatus) VALUES (1, 'Cat', 2, 'file:///photos/Cat.lrcat', 5, 1, 'S1', 'S1', 0)");
    // Declared before the queue, so the folder is removed after the queue that has its database
    // there is gone.
    QuilloTest::TempDir queueDir;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = queueDir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    // One base time plus 0 to 3 milliseconds gives the messages a fixed order that does not depend
    // on how fast they are saved.
    auto at = Platform::now();
    auto add = [&](const std::string& uuid, MessageStatus status, const std::string& master, int order) {
        // The body is an empty object, so entityUuid is the one place where a message names its
        // master.
        Message m(uuid, status, kName, "{}", std::string("GROUP"), std::nullopt, at + std::chrono::milliseconds(order));
        m.entityUuid = master;
        m.sessionUuid = "SESSION";
        queue->save(m);
    };
    // E1 is the command being executed, E2 is waiting twice, and E9 is a master the catalog below
    // does not contain.
    add("running", MessageStatus::locked, "E1", 0);
    add("held", MessageStatus::ready, "E2", 1);
    add("double", MessageStatus::pending, "E2", 2);
    add("gone", MessageStatus::ready, "E9", 3);

    // The cache starts empty, as after a restart, so the reader has to be made anew.
    auto cache = std::make_shared<InMemoryCatalogReaderCache>();
    CatalogHelperMaking making;
    making.catalogType = [](const std::string&) { return CatalogKit::CatalogType::lightroom(); };
    making.localHelper = [](const std::string& path, const CatalogKit::CatalogHelperConfiguration&) {
        return std::make_shared<TriggeringHelper>(path, std::vector<std::string>{"E1", "E2"});
    };
    making.cloudHelper = [](const CatalogKit::CatalogType&, const std::string& path,
                            const CatalogKit::CatalogHelperConfiguration&) {
        return std::make_shared<FakeCatalogHelper>(path);
    };
    making.isInstalled = [](Persistence::ManagedSoftwareKind) { return false; };
    auto steps = std::make_shared<SourceSteps>();
    ProcessCatalogMasterSagaDependencies d;
    d.catalogReaderCache = cache;
    // The factory and the saga share this cache and this queue. With separate caches, the rebuilt
    // reader would not be visible in the last check.
    d.catalogReaderFactory = std::make_shared<CatalogReaderFactory>(CatalogReaderFactoryConfig{}, cache, queue,
                                                                    std::make_shared<NoPayloads>(), making);
    d.steps = steps;
    d.messageQueue = queue;
    d.existingSourceRepository = std::make_shared<ExistingSourceRepository>(app.connection);
    d.sharedSourceRepository = std::make_shared<SharedSourceRepository>(app.connection);
    ProcessCatalogMasterSaga saga(d);

    auto result = saga.execute(ProcessCatalogMasterCommand("running", "file:///photos/Cat.lrcat", "S1", "E1", "SESSION",
                                                           true, std::nullopt));
    ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
    EXPECT_EQ(result.successEvent()->masterUuid, "M-E1");
    // Waiting on a future without shared state is undefined, so validity is asserted first.
    ASSERT_TRUE(saga.parsingTask().valid());
    // The limit turns a parsing task that hangs into a failed test. The checks below read what the
    // task leaves behind and must stay after this wait.
    ASSERT_EQ(saga.parsingTask().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // The ids follow the message times. E2 appears twice because both of its messages count, and
    // E9 is included since its absence is not known until the catalog is read.
    EXPECT_EQ(steps->createdFor, (std::vector<std::string>{"E1", "E2", "E2", "E9"}));
    EXPECT_EQ(queue->message("held")->status, MessageStatus::ready);
    // "held" already stands for E2, so the later message for the same master is cancelled rather
    // than run a second time.
    EXPECT_EQ(queue->message("double")->status, MessageStatus::cancelled);
    auto gone = queue->message("gone");
    EXPECT_EQ(gone->status, MessageStatus::failed) << "a master that never comes back never stays pending";
    // The output is dereferenced on the next line, so the test stops here if there is none.
    ASSERT_TRUE(gone->output);
    EXPECT_NO_THROW(Platform::decodeJSON<CatalogMasterProcessingFailedEvent>(*gone->output));
    EXPECT_EQ(queue->message("running")->status, MessageStatus::locked) << "the running command is left to its runner";
    EXPECT_NE(cache->catalogReader("file:///photos/Cat.lrcat"), nullptr);
}
