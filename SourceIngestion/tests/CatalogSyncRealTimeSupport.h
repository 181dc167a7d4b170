/*
 * Sets up a complete ingestion in temporary folders: three small JPEGs, a message queue, a
 * dependency container and a worker. SetUp() then runs a first ingestion, so a test begins with a
 * filled database. Its order matters: factories are registered before ingestion needs them,
 * handlers before the worker is built, and the worker runs before ingest() waits for it. A test
 * then connects the source with watch() and lets time pass with settle(), which moves a manual
 * clock until a condition holds. Query results are turned into text lines by rows(), so tests
 * compare them with plain strings.
 */
#pragma once

// A folder source ingested end to end over the real queue and one worker,
// for the tests of the real-time road.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "FirstIngestionScheduling.h"
#include "ModuleTestSupport.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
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
#include "Platform/Dispatch/Clock.h"
#include "Platform/FSEvents/FSEventStream.h"
#include "Shared/DDD/PipelineEventBus.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"
#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesRegistration.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"


namespace RealTimeRoadSupport {

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;
using MessageQueue::MessageStatus;
namespace fs = std::filesystem;

// Writes the file twice: vips creates a black picture with three bands, then Exiv2 opens it again
// and adds the metadata. An existing file is overwritten, which is how a test modifies one. A
// watcher may therefore see several events for a single call.
inline void writeJPEG(const fs::path& path, int width, int height, const std::string& make) {
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    // Starts from an empty set that replaces the file's Exif data as a whole. The capture time is
    // the same for every picture, so it can't tell them apart.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = make;
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    file->setExifData(exif);
    file->writeMetadata();
}

// A folder source ingested end to end over the real queue and one worker.
struct RealTimeRoad : ::testing::Test {
    // Members are destroyed in reverse order, so the service, the worker and the queue are
    // released before the database and the temporary folders they work on.
    QuilloTest::TempDir folder;
    fs::path root;
    MigratedAppDatabase app;
    QuilloTest::TempDir queueDir, integrityDir;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    // Has to follow container, from which it is initialised.
    DetachFromRoot detach{container};
    std::unique_ptr<SourceIngestionModule> module;
    std::shared_ptr<Shared::CommandHandlerFactory> factory;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::unique_ptr<Shared::CommandHandlerRegistry> registry;
    std::unique_ptr<Shared::Worker> worker;
    std::shared_ptr<Shared::PipelineEventBus> bus = std::make_shared<Shared::PipelineEventBus>();
    // The service's time stands still until settle() moves it, so no quiet window can run out
    // while a test is still changing files.
    std::shared_ptr<Platform::ManualClock> quiet = std::make_shared<Platform::ManualClock>();
    // Stays null until watch() or a test creates the service; TearDown() allows for that.
    std::shared_ptr<SourceRealTimeSyncService> realTime;
    // Filled by ingest() with the source as scheduled, whose id the state service and the
    // monitoring go by.
    Persistence::Source source;

    void SetUp() override {
        CatalogKit::registerFolderCatalogReaders();
        // Symbolic links in the temporary path are resolved first, because masters() cuts this
        // root off stored paths as plain text and would miss one spelled another way.
        root = fs::canonical(folder.path()) / "Trip";
        fs::create_directories(root / "Day1");
        fs::create_directories(root / "Day2");
        writeJPEG(root / "Day1" / "a.jpg", 320, 240, "Canon");
        writeJPEG(root / "Day1" / "b.jpg", 320, 240, "Canon");
        writeJPEG(root / "Day2" / "c.jpg", 320, 240, "Canon");

        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // The new uuid in the scope name gives each test a scope of its own.
        module = std::make_unique<SourceIngestionModule>(
            container, Platform::ObjectScope::custom("RealTimeRoad-" + Platform::UUID().uuidString()));
        module->registerDependencies();
        container->registerFactory<CorePersistence::GRDBConnection>("app", [this] { return app.connection; });
        container->registerFactory<MessageQueue::MessageQueue>([q = queue] { return q; });
        container->registerFactory<Persistence::SourceConfigurationService>([] { return std::make_shared<NoPayloads>(); });
        // Points the integrity data at a temporary folder, so one test's records can't be met by
        // another.
        container->registerFactory<CatalogReaderFactoryConfig>([this] {
            auto config = std::make_shared<CatalogReaderFactoryConfig>();
            config->integrityFoldersUrl = integrityDir.path();
            return config;
        });
        factory = std::make_shared<WeakContainerCommandHandlerFactory>(container);
        // The factory goes into the very container it was built from, so a strong reference back
        // to the container would keep both alive for good.
        container->registerFactory<Shared::CommandHandlerFactory>([f = factory] { return f; });
        // Scheduler and worker share one queue: what the scheduler saves there is what the worker
        // picks up.
        scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        container->registerFactory<Shared::CommandScheduler>([s = scheduler] { return s; });
        container->registerFactory<Shared::EventBus>([b = bus] { return b; });
        registry = std::make_unique<Shared::CommandHandlerRegistry>(factory, scheduler);
        registerIngestionQueueHandlers(*registry);
        registerCatalogSyncQueueHandlers(*registry);
        registerMoreQueueHandlers(*registry);
        worker = std::make_unique<Shared::Worker>("host", "ingestion", TaskPool::TaskPriority::utility, queue,
                                                  *registry, nullptr, 1, MessageQueue::PopPriority());
        worker->run();
        // When this fails gtest skips the test body but still calls TearDown().
        ASSERT_TRUE(ingest());
    }
    // Before the worker starts: it consumes what is registered by then.
    virtual void registerMoreQueueHandlers(Shared::CommandHandlerRegistry&) {}
    // The service stops before the worker, so no new batch is handed to a queue that nobody
    // serves. The null checks cover a SetUp() that ended early.
    void TearDown() override {
        if (realTime)
            realTime->stopAll();
        if (worker)
            worker->stop();
    }

    // Watches the source as a check that found it unchanged would let it.
    void watch() {
        SourceRealTimeSyncService::Options options;
        options.clock = quiet;
        auto states = container->resolve<SourceNeedSyncStateService>();
        realTime = SourceRealTimeSyncService::make(states, scheduler, sourceIngestionLogger(),
                                                   realTimeSyncActions(*container), options);
        // Connecting is allowed only shortly after a check that found no change, so this must come
        // directly before it.
        states->setNoChange(source);
        // A failed ASSERT leaves only this helper; the calling test runs on, with its failure
        // recorded.
        ASSERT_TRUE(realTime->connectSourcesIfPossible({source}));
    }
    // Lets the quiet windows pass, again and again, until `done` holds.
    template <typename F> bool settle(F done) {
        // Needs watch() first, as realTime is used without a null check. The condition is called
        // again on each round, so it must not change anything.
        return QuilloTest::eventually(
            [&] {
                // Three seconds is the longer of the service's two quiet windows. Events from disk
                // arrive in real time and may come after a step, so one step is not enough and
                // each round takes another.
                quiet->advance(std::chrono::seconds(3));
                // Lets the batches set off by the step finish before the condition looks at the
                // database.
                realTime->waitUntilIdle(std::chrono::seconds(150));
                return done();
            },
            std::chrono::seconds(60));
    }
    // One line per master: folder/file | location | preview | representation | integrity row.
    std::vector<std::string> masters() {
        // The root is put into the SQL as a literal, so it must hold no single quote. Removing it
        // turns a preview path such as <root>/Day1/a.jpg into /Day1/a.jpg, the same in every run.
        // The last column looks up the parent by node uuid among rows with status 0; if the parent
        // is gone that part is NULL, and the concatenation makes the whole column NULL.
        const auto rootText = root.string();
        auto lines = rows(
            "SELECT fs.name || '/' || m.masterPath, substr(pl.relativePath, -9), "
            "replace(m.previewPath, '" + rootText + "', ''), r.fileName, "
            "(SELECT p.name FROM finderFile p WHERE p.nodeUuid = f.parentNodeUuid AND p.status = 0 AND "
            "p.catalogIntegrityUuid = f.catalogIntegrityUuid) || '/' || f.name || ' ' || f.status "
            "FROM master m JOIN fileSystemFolder fs ON fs.id = m.fsFolderId JOIN pathLocation pl ON pl.id = "
            "m.locationId JOIN representation r ON r.masterId = m.id JOIN finderFile f ON f.uuid = m.externalId "
            "ORDER BY 1");
        return lines;
    }
    // The third column counts live integrity rows that agree with the folder in both node uuid and
    // name. It is 1 when both records tell the same story and 0 when a rename reached just one of
    // them. A NULL node uuid equals nothing in SQL, so such a folder counts 0 as well.
    std::vector<std::string> folders() {
        return rows("SELECT fs.name, (SELECT p.name FROM fileSystemFolder p WHERE p.id = fs.parentId), "
                    "(SELECT count(*) FROM finderFile f WHERE f.nodeUuid = fs.nodeUuid AND f.status = 0 AND f.name = "
                    "fs.name) FROM fileSystemFolder fs ORDER BY 1");
    }

    bool ingest() {
        const std::string session = "FIRST";
        // The trailing slash makes the text name a folder.
        auto made = SourceAggregate::makeSource(CatalogKit::fileURLText(root.string() + "/"), Persistence::SourceType::Finder);
        auto scheduled = scheduleFirstIngestion(*container, *factory, *scheduler, made, session);
        source = scheduled.source;
        // Without an end message there is nothing to wait for, so this fails at once and does not
        // use up the time limit.
        if (!scheduled.end)
            return false;
        const auto end = *scheduled.end;
        return QuilloTest::eventually(
            [&] {
                // The message may not be found, hence the test for null. Only done counts as
                // success: an ingestion that ends any other way is waited for until the limit and
                // then gives false.
                auto m = queue->message(end.uuid);
                return m && m->status == MessageStatus::done;
            },
            std::chrono::seconds(120));
    }

    // Puts the column name before each value, as in name='Day2'. The expected lines in the tests
    // are written without names and no longer match when it is on.
    bool dumpNames = false;
    // Joins the values of a row with " | ". Text comes out in quotes, numbers bare and a missing
    // value as NULL, so a name and a status give 'Day2' | 1. A query without rows gives an empty
    // list.
    std::vector<std::string> rows(const std::string& sql) {
        return app.read([&](Database& db) {
            std::vector<std::string> out;
            for (const auto& row : db.fetchAll(sql)) {
                std::string line;
                for (std::size_t i = 0; i < row.count(); ++i)
                    line += (i ? " | " : "") + (dumpNames ? row.columnNames()[i] + "=" : std::string()) + row.value(i).description();
                out.push_back(line);
            }
            return out;
        });
    }
};

} // namespace RealTimeRoadSupport
