// An ingestion killed with SIGKILL, then restarted: the child is this test
// program started again, running only the IngestionCrashChild test over
// on-disk databases in a folder both processes share.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "ModuleTestSupport.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Process/Process.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

// POSIX leaves the declaration of this variable to the program. childProcess walks it to hand the
// parent's environment on.
extern char** environ;

using namespace SourceIngestion;
using CorePersistence::Database;
using MessageQueue::MessageStatus;
namespace fs = std::filesystem;

using namespace SourceIngestionTests;

namespace {

// The parent tells the child what to do through these three variables. Without the role, the child
// test skips itself, so an ordinary run of the whole program starts no ingestion there.
constexpr const char* kRoleVariable = "QUILLO_INGESTION_CRASH_ROLE";
constexpr const char* kStateVariable = "QUILLO_INGESTION_CRASH_STATE";
constexpr const char* kImagesVariable = "QUILLO_INGESTION_CRASH_IMAGES";
constexpr const char* kIngestsUntilKilled = "ingestsUntilKilled";
// The child schedules under this session and the parent counts messages by it, so both halves must
// use the same value.
constexpr const char* kSession = "CRASH-SESSION";
// The kill points are worked out from this number. It must stay large enough to leave commands
// waiting after each of them.
constexpr int kMasters = 60;
const std::string kMasterCommand(ProcessCatalogMasterCommand::qualifiedTypeName);

void writeJPEG(const fs::path& path, int index) {
    // The width runs from 64 to 70 with the index. The pixels go to disk first, because Exiv2 then
    // opens that file to add its metadata.
    vips::VImage::black(64 + index % 7, 48, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Canon");
    // The day stays within 1 to 28 and is padded to two digits: index 8 gives 09, index 9 gives
    // 10, and index 28 starts again at 01.
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:" + std::string(index % 28 < 9 ? "0" : "") +
                                          std::to_string(index % 28 + 1) + " 10:00:00";
    file->setExifData(exif);
    file->writeMetadata();
}

// kMasters images in three day folders, each with two sub-folders.
void writeImages(const fs::path& root) {
    for (int i = 0; i < kMasters; ++i) {
        // Since 3 and 2 share no factor, the indexes spread evenly over all six folders: 0 goes to
        // Day0/Part0, 1 to Day1/Part1, 3 to Day0/Part1. That makes ten images each.
        auto folder = root / ("Day" + std::to_string(i % 3)) / ("Part" + std::to_string(i % 2));
        fs::create_directories(folder);
        writeJPEG(folder / ("img-" + std::to_string(i) + ".jpg"), i);
    }
}

// Everything one process needs to run the folder's ingestion on the real
// queue, over the databases of `state`.
class IngestionRig {
public:
    // Members are initialised in the order of their declaration, so container_ exists before
    // module_ receives it, and each folder is made before its database opens. The scope name gets
    // a fresh UUID because the parent builds one rig per kill point in the same process, and these
    // must not share a scope.
    IngestionRig(const fs::path& state, const fs::path& images)
        : images_(images),
          app_(CorePersistence::GRDBConnectionFactory({madeFolder(state / "app"), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                   .open()),
          queue_(std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(queueOptions(state)))),
          container_(Platform::Container::create()),
          module_(container_, Platform::ObjectScope::custom("IngestionCrash-" + Platform::UUID().uuidString())) {
        // On a restart this meets the database that the killed child had already migrated and
        // partly filled.
        CorePersistence::GRDBMigrator(app_, Persistence::DatabasesSettings::makeApp()).migrate();
        CatalogKit::registerFolderCatalogReaders();
        module_.registerDependencies();
        // Local copies let the factories capture shared pointers instead of this, so the container
        // keeps the connection and the queue alive without pointing back at the rig.
        auto app = app_;
        auto queue = queue_;
        container_->registerFactory<CorePersistence::GRDBConnection>("app", [app] { return app; });
        container_->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
        container_->registerFactory<Persistence::SourceConfigurationService>([] { return std::make_shared<NoPayloads>(); });
        // Kept under state like the databases, so that a restarted rig is given the same folder as
        // the child it replaces.
        auto integrity = state / "integrity";
        fs::create_directories(integrity);
        container_->registerFactory<CatalogReaderFactoryConfig>([integrity] {
            auto config = std::make_shared<CatalogReaderFactoryConfig>();
            config->integrityFoldersUrl = integrity;
            return config;
        });
        // One factory serves the container, the registry and the direct calls in schedule(), so it
        // has to exist before the registry is built.
        factory_ = std::make_shared<WeakContainerCommandHandlerFactory>(container_);
        auto factory = factory_;
        container_->registerFactory<Shared::CommandHandlerFactory>([factory] { return factory; });
        scheduler_ = std::make_shared<Shared::CommandScheduler>(queue_, std::make_shared<Shared::CommandConsumerRegistry>());
        registry_ = std::make_unique<Shared::CommandHandlerRegistry>(factory_, scheduler_);
        registerIngestionQueueHandlers(*registry_);
    }
    ~IngestionRig() {
        // The worker is stopped first, while the registry, queue and container it works with are
        // still there. It is null when runWorker was not called.
        if (worker_)
            worker_->stop();
        Platform::Container::root()->removeChild(container_);
    }

    // Creates the source and its structures and schedules one command per
    // master, the end of the batch and the end of the ingestion, as the
    // scheduling saga does. Returns the end-of-ingestion message.
    std::string schedule() {
        auto source = SourceAggregate::makeSource(CatalogKit::fileURLText(images_.string() + "/"),
                                                  Persistence::SourceType::Finder);
        // These two handlers run directly rather than through the queue, because each master
        // command below needs the uuid and url of the source they save.
        auto created = factory_->makeHandler<CreateSourceCommandHandler>()->execute(
            CreateSourceCommand(source, LoadOptions::FullWithProgressiveMasters(), kSession));
        if (!created.isSuccess())
            throw std::runtime_error(created.event().actionDescription());
        auto saved = created.successEvent()->source;
        auto structures = factory_->makeHandler<CreateSourceStructuresCommandHandler>()->execute(
            CreateSourceStructuresCommand(saved.internalUuid(), RecordsUpdateModes<std::string>::all()));
        if (!structures.isSuccess())
            throw std::runtime_error(structures.event().actionDescription());
        auto reader = container_->resolve<CatalogReaderCache>()->catalogReader(saved.url);
        if (!reader)
            throw std::runtime_error("no reader for the source");
        // The commands name a master by its id alone. Each master is therefore stored with the
        // reader here, and saveCatalogIntegrity runs before the first command is scheduled; a
        // restarted process has nothing of this one's memory to fall back on.
        auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
        std::vector<std::string> ids;
        while (auto master = stream.next()) {
            reader->storeMaster(*master);
            ids.push_back((*master)->uuid());
        }
        container_->resolve<SourceService>()->saveCatalogIntegrity(saved);
        // Ties the master commands together, so that the end of the batch can be scheduled after
        // the whole group.
        const std::string group = std::string("GROUP-") + kSession;
        for (const auto& id : ids)
            scheduler_->schedule(ProcessCatalogMasterCommand(Platform::UUID().uuidString(), saved.url,
                                                             saved.internalUuid(), id, kSession, true, std::nullopt),
                                 kSession, std::nullopt, group);
        auto batch = scheduler_->scheduleAfterGroup(
            EndOfBatchCatalogMasterCommand(saved.internalUuid(), saved.url, group, kSession, false, kSession), kSession,
            group);
        // Passing batch.uuid places the end behind the batch, which itself follows the group, so a
        // finished end means the chain has run through. The count is fixed here, at 60, even if
        // the parent later makes one waiting master unknown.
        return scheduler_
            ->schedule(EndOfSourceIngestionCommand(saved, static_cast<std::int64_t>(ids.size()), kSession, false),
                       kSession, batch.uuid)
            .uuid;
    }

    void runWorker() {
        // Both callers wait after this returns, the child for its kill and the parent for isDone.
        // The worker is kept in a member so that it lives as long as the rig.
        worker_ = std::make_unique<Shared::Worker>("host", "ingestion", TaskPool::TaskPriority::utility, queue_,
                                                   *registry_, nullptr, 1, MessageQueue::PopPriority());
        worker_->run();
    }

    bool isDone(const std::string& uuid) {
        // A message that cannot be found counts as not done, and so does a failed one. A failed
        // end therefore shows up in the parent as a timeout.
        auto m = queue_->message(uuid);
        return m && m->status == MessageStatus::done;
    }

    MessageQueue::GRDBMessageQueue& queue() { return *queue_; }
    CorePersistence::GRDBConnection& app() { return *app_; }

private:
    // Returns the folder it makes, which lets the constructor create it inside its initialiser
    // list, just before the connection opens.
    static fs::path madeFolder(const fs::path& folder) {
        fs::create_directories(folder);
        return folder;
    }
    static MessageQueue::MessageDatabaseOptions queueOptions(const fs::path& state) {
        MessageQueue::MessageDatabaseOptions options;
        // The parent opens this same sub-folder by hand to watch and change the child's queue, so
        // the name has to match there.
        options.folder = state / "queue";
        fs::create_directories(options.folder);
        return options;
    }

    fs::path images_;
    std::shared_ptr<CorePersistence::GRDBConnection> app_;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue_;
    std::shared_ptr<Platform::Container> container_;
    SourceIngestionModule module_;
    std::shared_ptr<Shared::CommandHandlerFactory> factory_;
    std::shared_ptr<Shared::CommandScheduler> scheduler_;
    std::unique_ptr<Shared::CommandHandlerRegistry> registry_;
    // Declared after registry_ and so destroyed before it, since runWorker gives the worker
    // *registry_.
    std::unique_ptr<Shared::Worker> worker_;
};

Platform::ProcessConfiguration childProcess(const fs::path& state, const fs::path& images) {
    Platform::ProcessEnvironment environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". An entry without
        // one is skipped.
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment[kRoleVariable] = kIngestsUntilKilled;
    environment[kStateVariable] = state.string();
    environment[kImagesVariable] = images.string();
    Platform::ProcessConfiguration configuration;
    // glibc keeps argv[0] here, so the child is the program that is now running.
    configuration.executable = program_invocation_name;
    // Must match the name of the test below. With a filter that matches nothing the child would
    // exit at once, and the parent would find no end message.
    configuration.arguments = {"--gtest_filter=IngestionCrashChild.IngestsUntilKilled"};
    configuration.environment = environment;
    // Longer than the four minutes the child waits for its kill, so that its own failure message
    // can come first.
    configuration.timeout = std::chrono::minutes(5);
    return configuration;
}

// The end-of-ingestion message, once the child has scheduled everything.
std::optional<std::string> scheduledEnd(const fs::path& state) {
    std::ifstream in(state / "end");
    // A missing or empty file gives no value, which lets the parent call this repeatedly until the
    // child has renamed its file into place.
    std::string uuid;
    if (in >> uuid)
        return uuid;
    return std::nullopt;
}

} // namespace

// The half that is killed: it runs the ingestion and waits to be ended.
TEST(IngestionCrashChild, IngestsUntilKilled) {
    const char* role = std::getenv(kRoleVariable);
    if (!role || std::string(role) != kIngestsUntilKilled)
        GTEST_SKIP() << "started by IngestionCrash tests only";
    // childProcess sets all three variables together, so once the role matches, the two paths are
    // there to read.
    const fs::path state = std::getenv(kStateVariable);
    IngestionRig rig(state, std::getenv(kImagesVariable));
    // Everything is scheduled before the end file appears and before the worker starts. A parent
    // that sees the file can rely on the queue being complete.
    auto end = rig.schedule();
    {
        // Written whole, then renamed: the parent never reads half a name.
        std::ofstream(state / "end.part") << end;
        // The temporary stream above is destroyed at the end of its statement, so the text is
        // flushed and the file closed before it gets its final name.
        fs::rename(state / "end.part", state / "end");
    }
    rig.runWorker();
    // The wait is bounded so that a child whose parent has died does not stay for good.
    Platform::CancellationToken().waitForCancellation(std::chrono::minutes(4));
    ADD_FAILURE() << "not ended by the parent";
}

struct KillPoint {
    const char* name;
    // Killed once this many master commands are stored as done.
    int mastersDone;
    // One waiting command names a master the stored identities do not know,
    // as when its file went between the kill and the restart.
    bool oneWaitingMasterUnknown = false;
};

// Killed at each point, a restart over the same databases completes the
// ingestion: each master once, no message left waiting, the end has run.
TEST(IngestionCrash, AKilledIngestionCompletesOnRestartWithEachMasterOnce) {
    // The images are written once and read by all rounds, while each round gets databases of its
    // own in a new state folder.
    QuilloTest::TempDir images;
    auto root = images.path() / "Photos";
    writeImages(root);
    // With 60 masters these are 1, 30 and 58, then 30 again. The 58 leaves two master commands,
    // the batch and the end still to run, a margin the kill needs to arrive in time.
    const KillPoint points[] = {
        {"after the first master", 1},
        {"mid-way", kMasters / 2},
        {"just before the end", kMasters - 2},
        {"mid-way, one waiting master unknown", kMasters / 2, true},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        QuilloTest::TempDir state;
        Platform::Process child(childProcess(state.path(), root));
        child.launch();
        std::optional<std::string> end;
        // The wait also ends when the child exits, so an early crash fails on the next line with
        // the child's output instead of using up two minutes.
        ASSERT_TRUE(QuilloTest::eventually(
            [&] { return (end = scheduledEnd(state.path())).has_value() || !child.isRunning(); },
            std::chrono::minutes(2)));
        ASSERT_TRUE(end) << child.waitUntilExit(std::chrono::minutes(1))->standardOutput;
        bool endedBeforeKill = false;
        {
            // A second connection to the queue that the child is writing. The block closes it
            // before anything else opens that database.
            auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(
                MessageQueue::openMessageDatabase([&] {
                    MessageQueue::MessageDatabaseOptions options;
                    options.folder = state.path() / "queue";
                    return options;
                }()));
            // The child keeps working between two looks, so the count may already have passed the
            // mark: hence at least, and not exactly.
            ASSERT_TRUE(QuilloTest::eventually(
                [&] {
                    return static_cast<int>(queue->messagesName(kMasterCommand, {MessageStatus::done}, kSession).size()) >=
                           point.mastersDone;
                },
                std::chrono::minutes(2)));
            // SIGKILL cannot be caught, so no destructor runs in the child and a command in hand
            // stays in the database in whatever state it had reached.
            ASSERT_EQ(::kill(child.processIdentifier(), SIGKILL), 0);
            auto exit = child.waitUntilExit(std::chrono::minutes(1));
            ASSERT_TRUE(exit);
            EXPECT_EQ(exit->terminatingSignal().value_or(0), SIGKILL) << exit->standardError;
            // Read after the child has exited, so the status can no longer change. A finished end
            // would mean that this round had tested no restart.
            auto m = queue->message(*end);
            endedBeforeKill = m && m->status == MessageStatus::done;
        }
        EXPECT_FALSE(endedBeforeKill) << "the child finished before it was killed";

        std::optional<std::string> unknown;
        if (point.oneWaitingMasterUnknown) {
            MessageQueue::MessageDatabaseOptions options;
            options.folder = state.path() / "queue";
            MessageQueue::GRDBMessageQueue queue(MessageQueue::openMessageDatabase(options));
            // Takes only commands that are still ready, so the one the child may have been holding
            // when it died is left as it was.
            auto waiting = queue.messagesName(kMasterCommand, {MessageStatus::ready}, kSession);
            ASSERT_FALSE(waiting.empty());
            auto changed = waiting.back();
            // The message keeps its uuid and its place in the group. The uuid is how the failed
            // command is recognised further down.
            changed.entityUuid = std::string("UNKNOWN-MASTER");
            queue.save(std::vector<MessageQueue::Message>{changed});
            unknown = changed.uuid;
        }
        const std::int64_t expectedMasters = kMasters - (unknown ? 1 : 0);

        // Nothing is scheduled again: the new rig opens the same databases and runs a worker, so
        // all that completes from here comes from the messages left behind.
        IngestionRig restart(state.path(), root);
        restart.runWorker();
        // In the last round this also shows that a failed master command does not hold back the
        // batch and the end behind it.
        ASSERT_TRUE(QuilloTest::eventually([&] { return restart.isDone(*end); }, std::chrono::minutes(2)))
            << "the end of the ingestion never ran";

        auto& queue = restart.queue();
        // Asked without a message name or session, so it covers the batch, the end and whatever
        // else the ingestion put in the queue.
        EXPECT_TRUE(queue.messages(std::nullopt, {MessageStatus::pending, MessageStatus::ready, MessageStatus::locked},
                                   std::nullopt)
                        .empty());
        auto failed = queue.messagesName(kMasterCommand, {MessageStatus::failed}, kSession);
        ASSERT_EQ(failed.size(), unknown ? 1u : 0u) << (failed.empty() ? "" : failed.front().output.value_or(""));
        if (unknown) {
            EXPECT_EQ(failed.front().uuid, *unknown) << "only the unknown master fails";
        }
        // A master written twice would push COUNT(*) above 60, and a lost one would pull it below.
        // The DISTINCT counts rule out the two faults cancelling each other. In the last round the
        // figure is 59.
        const std::pair<const char*, std::int64_t> expected[] = {
            {"SELECT COUNT(*) FROM master", expectedMasters},
            {"SELECT COUNT(DISTINCT masterPath) FROM master", expectedMasters},
            {"SELECT COUNT(DISTINCT externalId) FROM master", expectedMasters},
            {"SELECT COUNT(*) FROM representation", expectedMasters},
            {"SELECT COUNT(*) FROM source", 1},
        };
        // COUNT without GROUP BY gives one row even for an empty table, so there is a value to
        // dereference.
        for (const auto& row : expected)
            EXPECT_EQ(restart.app().dbPool().read([&](Database& db) { return *db.fetchValue<std::int64_t>(row.first); }),
                      row.second)
                << row.first;
    }
}
