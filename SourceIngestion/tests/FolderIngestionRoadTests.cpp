/*
 * Runs the ingestion of a small folder of images from end to end, over a real message queue, a
 * worker and a migrated catalog database. The fixture builds the folder and wires the container; a
 * test then queues the commands and lets a worker run until a chosen message has ended. Results
 * are judged from three sides: the rows in the catalog, the status of the queued messages, and the
 * set of tables each commit changed. SQL triggers make chosen writes fail, which shows that a
 * master is written whole or not at all and that a later run makes good what was refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "FirstIngestionScheduling.h"
#include "ModuleTestSupport.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionSpineRegistration.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;
using MessageQueue::MessageStatus;

namespace {

// A black JPEG of that size with the EXIF values given, written by libvips and exiv2.
void writeJPEG(const std::filesystem::path& path, int width, int height,
               const std::map<std::string, std::string>& exifValues) {
    // The image file has to exist before exiv2 can open it, so libvips writes the pixels first and
    // the EXIF values are added in a second pass.
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    for (const auto& [key, value] : exifValues)
        exif[key] = value;
    // This only replaces the EXIF block held in memory; the file changes with writeMetadata.
    file->setExifData(exif);
    file->writeMetadata();
}

// Returning all counts as one map lets a test compare the whole catalog in a single check, so a
// stray row in any listed table shows up. COUNT(*) gives a row even for an empty table, so the
// dereference has a value.
std::map<std::string, std::int64_t> rowCounts(MigratedAppDatabase& app) {
    return app.read([](Database& db) {
        std::map<std::string, std::int64_t> counts;
        for (const char* table : {"source", "volume", "sourceVolume", "fileSystemFolder", "sourceFileSystemFolder",
                                  "node", "master", "representation", "metadata", "exif", "iptc", "pathLocation", "cameraMaker", "representationDates"})
            counts[table] = *db.fetchValue<std::int64_t>(std::string("SELECT COUNT(*) FROM \"") + table + "\"");
        return counts;
    });
}

// A folder of two sub-folders, ten JPEGs (one under 256 px) and one XMP
// sidecar, ingested over the module's real services, queue and workers.
struct FolderRoad {
    // Member order matters here. root is computed from folder and detach is built from container,
    // so each must be declared after what it uses. Destruction runs backwards, so registry,
    // scheduler and factory go before the container, the queue and the temporary folders.
    QuilloTest::TempDir folder;
    std::filesystem::path root = folder.path() / "Trip";
    MigratedAppDatabase app;
    QuilloTest::TempDir queueDir;
    QuilloTest::TempDir integrityDir;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    DetachFromRoot detach{container};
    std::shared_ptr<Shared::CommandHandlerFactory> factory;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::unique_ptr<Shared::CommandHandlerRegistry> registry;

    FolderRoad() {
        CatalogKit::registerFolderCatalogReaders();
        std::filesystem::create_directories(root / "Day1");
        std::filesystem::create_directories(root / "Day2");
        const std::map<std::string, std::string> exif = {{"Exif.Image.Make", "Canon"},
                                                         {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:00:00"}};
        // Five images in Day1, four in Day2 and the tiny one make ten masters. All have the same
        // camera maker, which is why one cameraMaker row is expected for the ten.
        for (int i = 0; i < 5; ++i)
            writeJPEG(root / "Day1" / ("d1-" + std::to_string(i) + ".jpg"), 320, 240, exif);
        for (int i = 0; i < 4; ++i)
            writeJPEG(root / "Day2" / ("d2-" + std::to_string(i) + ".jpg"), 320, 240, exif);
        writeJPEG(root / "Day2" / "tiny.jpg", 100, 80, exif);
        {
            // The inner block closes the stream, so the sidecar is completely on disk before
            // anything reads the folder. Its rating of 4 is the value the refresh tests start
            // from.
            std::ofstream sidecar(root / "Day1" / "d1-0.xmp");
            sidecar << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"/>"
                       "</rdf:RDF></x:xmpmeta>";
        }
        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // The scope name contains a fresh UUID, so that fixtures created one after another in the
        // same process do not share a scope name.
        SourceIngestionModule module(container,
                                     Platform::ObjectScope::custom("FolderRoad-" + Platform::UUID().uuidString()));
        module.registerDependencies();
        // This factory captures the fixture itself, so it may only be called while the fixture is
        // alive. The queue below is captured as a shared pointer instead and does not depend on
        // that.
        container->registerFactory<CorePersistence::GRDBConnection>("app", [this] { return app.connection; });
        auto q = queue;
        container->registerFactory<MessageQueue::MessageQueue>([q] { return q; });
        container->registerFactory<Persistence::SourceConfigurationService>(
            [] { return std::make_shared<NoPayloads>(); });
        container->registerFactory<Persistence::SourceConfigurationRepository>([this] {
            return std::make_shared<Persistence::GRDBSourceConfigurationRepository>(app.connection);
        });
        auto integrity = integrityDir.path();
        container->registerFactory<CatalogReaderFactoryConfig>([integrity] {
            auto config = std::make_shared<CatalogReaderFactoryConfig>();
            config->integrityFoldersUrl = integrity;
            return config;
        });
        // The container later holds this factory through the lambda registered for it. A strong
        // reference from the factory back to the container would close a cycle and keep both
        // alive.
        factory = std::make_shared<WeakContainerCommandHandlerFactory>(container);
        auto f = factory;
        container->registerFactory<Shared::CommandHandlerFactory>([f] { return f; });
        scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        auto s = scheduler;
        container->registerFactory<Shared::CommandScheduler>([s] { return s; });
        // The registry is built from the same factory and scheduler that the container hands out,
        // so handlers run by the worker reach the test's database and queue.
        registry = std::make_unique<Shared::CommandHandlerRegistry>(factory, scheduler);
        // Both sets of handlers are registered before a worker exists, since runUntil passes the
        // registry to the worker it creates.
        registerIngestionQueueHandlers(*registry);
        registerIngestionSpineQueueHandlers(*registry);
    }

    // Runs one worker until `ended` holds; false when it never does.
    bool runUntil(const std::function<bool()>& ended) {
        // Each call has its own worker, so nothing is taken from the queue between calls. A test
        // can therefore queue messages or add an observer first and be sure that none has run yet.
        Shared::Worker worker("host", "ingestion", TaskPool::TaskPriority::utility, queue, *registry, nullptr, 1,
                              MessageQueue::PopPriority());
        worker.run();
        // The condition is checked repeatedly for up to 120 seconds. The worker is stopped whether
        // or not it came true, so the caller then reads a queue that this worker no longer
        // changes.
        bool done = QuilloTest::eventually(ended, std::chrono::seconds(120));
        worker.stop();
        return done;
    }

    // "name status" of every message of the session, sorted.
    std::multiset<std::string> statuses(const std::string& session) {
        // A multiset is needed because the ten master commands share one name and usually one
        // status; a set would fold them into a single element.
        std::multiset<std::string> out;
        // All these statuses are asked for so that a message left waiting or failed appears in the
        // result and breaks the comparison.
        for (const auto& m : queue->messages(std::nullopt, {MessageStatus::pending, MessageStatus::ready,
                                                            MessageStatus::locked, MessageStatus::done,
                                                            MessageStatus::failed},
                                             session))
            out.insert(m.name + " " + std::to_string(static_cast<int>(m.status)));
        return out;
    }
};

} // namespace

TEST(FolderIngestionRoad, AFolderIsIngestedThroughTheQueueAndASecondRunAddsNoRow) {
    FolderRoad road;
    auto& container = road.container;
    auto& factory = road.factory;
    auto& scheduler = road.scheduler;
    auto& queue = road.queue;
    auto source =
        SourceAggregate::makeSource(CatalogKit::fileURLText(road.root.string() + "/"), Persistence::SourceType::Finder);
    // Reports failure through its return value, with EXPECT inside, because the ASSERT macros of
    // GoogleTest can only be used in functions returning void. The caller asserts on the result.
    auto ingest = [&](const std::string& session) {
        auto scheduled = scheduleFirstIngestion(*container, *factory, *scheduler, source, session);
        EXPECT_TRUE(scheduled.end) << scheduled.failure;
        if (!scheduled.end)
            return false;
        const auto& ids = scheduled.masterIds;
        const auto end = *scheduled.end;
        // The end of the ingestion is queued after the batch, so once it is done the master
        // commands have had their turn.
        bool ended = road.runUntil([&] {
            auto m = queue->message(end.uuid);
            return m && m->status == MessageStatus::done;
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(ids.size(), 10u);
        // The end is reached even when a master has failed, so failures have to be looked up on
        // their own. The output of the first one is shown as the reason.
        auto failed = queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                          {MessageStatus::failed}, session);
        EXPECT_TRUE(failed.empty()) << (failed.empty() ? "" : failed.front().output.value_or(""));
        return ended;
    };

    ASSERT_TRUE(ingest("FIRST"));
    auto first = rowCounts(road.app);
    const std::map<std::string, std::int64_t> expected = {
        {"source", 1}, {"volume", 1}, {"sourceVolume", 1},
        // The root and its two sub-folders, under the source's one root.
        {"fileSystemFolder", 3}, {"sourceFileSystemFolder", 1},
        // A folder catalog has no albums or projects: its folders are the
        // fileSystemFolder rows, never structure nodes.
        {"node", 0},
        {"master", 10}, {"representation", 10}, {"metadata", 10}, {"exif", 10}, {"iptc", 10},
        {"representationDates", 10},
        // One location per folder that holds images; one maker row shared by every image.
        {"pathLocation", 2}, {"cameraMaker", 1}};
    EXPECT_EQ(first, expected);
    // The second run reuses the same source value under another session name, so its messages and
    // its group stay apart from those of the first.
    ASSERT_TRUE(ingest("SECOND"));
    EXPECT_EQ(rowCounts(road.app), first) << "a second run over the unchanged folder adds no row";
}

TEST(FolderIngestionRoad, AProcessCatalogCommandRunsTheWholeRoadOnTheQueue) {
    FolderRoad road;
    auto source = SourceAggregate::makeSource(CatalogKit::fileURLText(road.root.string() + "/"),
                                              Persistence::SourceType::Finder);
    const std::string endName(EndOfSourceIngestionCommand::qualifiedTypeName);
    // Only the catalog command is queued here; the messages that follow are scheduled while it is
    // handled. The uuid of the end message is thus unknown in advance, and the wait looks for it
    // by name within the session. A failed end also stops the wait, so the test need not sit out
    // the full time limit.
    auto ingest = [&] {
        ProcessCatalogCommand command(Platform::UUID().uuidString(), source, std::nullopt);
        const auto session = command.ingestionUuid();
        road.scheduler->schedule(command, session, std::nullopt);
        bool ended = road.runUntil([&] {
            return !road.queue->messagesName(endName, {MessageStatus::done, MessageStatus::failed}, session).empty();
        });
        EXPECT_TRUE(ended);
        return session;
    };
    auto session = ingest();
    // Every message of the road ran once and succeeded: the catalog command,
    // one per master, the end of the one batch and the end of the ingestion.
    std::multiset<std::string> expected;
    const auto done = " " + std::to_string(static_cast<int>(MessageStatus::done));
    // One catalog command, ten masters, one end of batch and one end of ingestion make 13
    // messages. Since the comparison covers the whole session, a retry that left a further message
    // would be noticed too.
    expected.insert(std::string(ProcessCatalogCommand::qualifiedTypeName) + done);
    for (int i = 0; i < 10; ++i)
        expected.insert(std::string(ProcessCatalogMasterCommand::qualifiedTypeName) + done);
    expected.insert(std::string(EndOfBatchCatalogMasterCommand::qualifiedTypeName) + done);
    expected.insert(endName + done);
    EXPECT_EQ(road.statuses(session), expected);
    auto first = rowCounts(road.app);
    EXPECT_EQ(first["master"], 10);
    EXPECT_EQ(first["representation"], 10);
    EXPECT_EQ(first["fileSystemFolder"], 3);
    EXPECT_EQ(first["node"], 0);

    // The same folder again: every message succeeds and no row is added.
    auto again = ingest();
    // Equality with the same 13 messages also shows that the second command got a session of its
    // own; with a shared one, 26 would be listed.
    EXPECT_EQ(road.statuses(again), expected);
    EXPECT_EQ(rowCounts(road.app), first);
}

namespace {

// Runs the first ingestion of the road's folder and returns the tables each
// commit of the catalog database changed while the queue ran it.
std::multiset<std::set<std::string>> commitsOfFirstIngestion(FolderRoad& road, const std::string& session) {
    auto source =
        SourceAggregate::makeSource(CatalogKit::fileURLText(road.root.string() + "/"), Persistence::SourceType::Finder);
    // Creating the source and its structures writes to the catalog at once, outside the queue.
    // This comes before the observer is added, so those commits are not in the result.
    auto scheduled = scheduleFirstIngestion(*road.container, *road.factory, *road.scheduler, source, session);
    EXPECT_TRUE(scheduled.end) << scheduled.failure;
    if (!scheduled.end)
        return {};
    std::mutex lock;
    std::multiset<std::set<std::string>> commits;
    auto& pool = road.app.connection->dbPool();
    const int token = pool.addChangeObserver([&](const std::set<std::string>& tables) {
        // The observer can be called from a worker thread, so the set is guarded by a mutex.
        std::lock_guard guard(lock);
        commits.insert(tables);
    });
    const auto end = *scheduled.end;
    // Only a done end message satisfies the wait. If the end failed, the time limit would pass and
    // the expectation would fail.
    EXPECT_TRUE(road.runUntil([&] {
        auto m = road.queue->message(end.uuid);
        return m && m->status == MessageStatus::done;
    }));
    // The observer refers to local variables, so it has to be removed before the function returns.
    pool.removeChangeObserver(token);
    return commits;
}

} // namespace

TEST(FolderIngestionRoad, EachMasterIsWrittenInOneTransactionOfTheCatalogDatabase) {
    FolderRoad road;
    // The commits are compared as a multiset, since the order in which the masters are written is
    // not part of what is checked.
    auto commits = commitsOfFirstIngestion(road, "COUNTED");
    // Each master with its version, metadata and date row in one commit; the
    // first of a folder's masters also marks the folder as holding masters,
    // once per folder; the end of the ingestion writes the source.
    const std::set<std::string> master = {"exif", "iptc", "master", "metadata", "representation", "representationDates"};
    // The first master of each of the two image folders adds that folder's pathLocation row, and
    // the very first of all adds the maker row as well. That gives one commit with both tables and
    // one with the location only.
    auto withLocation = master;
    withLocation.insert("pathLocation");
    auto withLocationAndMaker = withLocation;
    withLocationAndMaker.insert("cameraMaker");
    std::multiset<std::set<std::string>> expected = {
        withLocationAndMaker, withLocation, {"fileSystemFolder"}, {"fileSystemFolder"}, {"source", "sourceIngestionEvent"}};
    // Ten masters less the two that bring a location leave eight plain ones. With the two folder
    // commits and the final one, 13 commits are expected.
    for (int i = 0; i < 8; ++i)
        expected.insert(master);
    EXPECT_EQ(commits, expected);
}

namespace {

// Rewrites the rating of the sidecar of d1-0.jpg (none: left as it is), then runs the command that
// refreshes only the metadata of that image's master through the queue and
// returns the tables each commit of the catalog database changed meanwhile.
std::multiset<std::set<std::string>> commitsOfMetadataOnlyRun(FolderRoad& road, const std::string& session,
                                                              std::optional<int> rating) {
    // Only the sidecar is rewritten and the JPEG stays as it was, so a changed rating can come
    // from nowhere else. Opening the stream truncates the old sidecar, and the block closes it
    // before the reader is created.
    if (rating) {
        std::ofstream sidecar(road.root / "Day1" / "d1-0.xmp");
        sidecar << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\""
                << *rating << "\"/></rdf:RDF></x:xmpmeta>";
    }
    // The source and its structures again, as a new ingestion starts, so
    // that its reader is cached.
    auto made =
        SourceAggregate::makeSource(CatalogKit::fileURLText(road.root.string() + "/"), Persistence::SourceType::Finder);
    // The handlers are called directly and before the observer is added, so what they write does
    // not count as a commit of the refresh.
    auto created = road.factory->makeHandler<CreateSourceCommandHandler>()->execute(
        CreateSourceCommand(made, LoadOptions::FullWithProgressiveMasters(), session));
    EXPECT_TRUE(created.isSuccess());
    if (!created.isSuccess())
        return {};
    const auto source = created.successEvent()->source;
    const auto url = source.url;
    const auto sourceUuid = source.internalUuid();
    EXPECT_TRUE(road.factory->makeHandler<CreateSourceStructuresCommandHandler>()
                    ->execute(CreateSourceStructuresCommand(sourceUuid, RecordsUpdateModes<std::string>::all()))
                    .isSuccess());
    auto reader = road.container->resolve<CatalogReaderCache>()->catalogReader(url);
    EXPECT_TRUE(reader);
    if (!reader)
        return {};
    std::optional<std::string> masterId;
    // The stream is read to its end, but only the wanted master is stored in the reader, which is
    // where the command later finds it by its id.
    auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
    while (auto master = stream.next())
        if ((*master)->masterPath().value_or("").ends_with("d1-0.jpg")) {
            reader->storeMaster(*master);
            masterId = (*master)->uuid();
        }
    EXPECT_TRUE(masterId);
    if (!masterId)
        return {};
    std::mutex lock;
    std::multiset<std::set<std::string>> commits;
    auto& pool = road.app.connection->dbPool();
    const int token = pool.addChangeObserver([&](const std::set<std::string>& tables) {
        std::lock_guard guard(lock);
        commits.insert(tables);
    });
    // The last argument is true here, where a first ingestion passes nullopt; this is what limits
    // the command to the metadata. No group or end message is queued, so the wait below follows
    // this one message.
    auto message = road.scheduler->schedule(
        ProcessCatalogMasterCommand(Platform::UUID().uuidString(), url, sourceUuid, *masterId, session, true, true),
        session, std::nullopt);
    // A failed message ends the wait as well. Which of the two it was is left to the caller, who
    // looks up the messages of the session by status.
    EXPECT_TRUE(road.runUntil([&] {
        auto m = road.queue->message(message.uuid);
        return m && (m->status == MessageStatus::done || m->status == MessageStatus::failed);
    }));
    pool.removeChangeObserver(token);
    return commits;
}

// Follows the rating from the metadata row through the representation to the master whose path
// ends in d1-0.jpg. The image must have been ingested with a rating before, because the value is
// dereferenced unchecked.
std::int64_t ratingOfFirstImage(FolderRoad& road) {
    return road.app.read([](Database& db) {
        return *db.fetchValue<std::int64_t>(
            "SELECT md.\"rating\" FROM \"metadata\" md JOIN \"representation\" r ON r.\"metadataId\" = md.\"id\" "
            "JOIN \"master\" m ON m.\"id\" = r.\"masterId\" WHERE m.\"masterPath\" LIKE '%d1-0.jpg'");
    });
}

} // namespace

TEST(FolderIngestionRoad, AMetadataOnlyRefreshWritesTheMasterAndItsStructuresInOneTransaction) {
    FolderRoad road;
    commitsOfFirstIngestion(road, "FIRST");
    ASSERT_EQ(ratingOfFirstImage(road), 4);
    auto commits = commitsOfMetadataOnlyRun(road, "REFRESH", 2);
    // A single commit is the point of the test: the master's refresh and the update of its
    // structures cannot be seen one without the other.
    ASSERT_EQ(commits.size(), 1u);
    const auto& tables = *commits.begin();
    // Checks only that these tables are among those changed, so further tables in the same commit
    // are allowed.
    for (const char* table : {"master", "metadata", "representation", "representationDates"})
        EXPECT_TRUE(tables.count(table)) << table;
    EXPECT_EQ(ratingOfFirstImage(road), 2);
    auto done = road.queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                         {MessageStatus::done}, "REFRESH");
    EXPECT_EQ(done.size(), 1u);
}

TEST(FolderIngestionRoad, AMetadataOnlyRefreshWhoseStructuresCannotBeWrittenLeavesTheMetadataAsItWas) {
    FolderRoad road;
    // The first ingestion runs before the triggers exist, so its own writes of date rows are
    // neither counted nor refused.
    commitsOfFirstIngestion(road, "FIRST");
    // A second write of a date row in one transaction is refused: the
    // refresh writes the image's row once, its structures a second time. The
    // count of writes goes with the transaction.
    road.app.execute("CREATE TABLE dateWrites (n INTEGER)");
    road.app.execute("CREATE TRIGGER countDateWrites AFTER UPDATE ON \"representationDates\" BEGIN INSERT INTO "
                     "dateWrites VALUES (1); END");
    // Traced through: the first update finds dateWrites empty and passes, and the other trigger
    // then adds a row. The second update finds one row and is aborted. Rolling back the
    // transaction also removes that row, so the next transaction starts again from zero and may
    // make one date write.
    road.app.execute("CREATE TRIGGER refuseSecondDateWrite BEFORE UPDATE ON \"representationDates\" WHEN (SELECT "
                     "COUNT(*) FROM dateWrites) > 0 BEGIN SELECT RAISE(ABORT, 'no second date write'); END");
    // The image's capture date is still to be re-read: a refresh marks it done.
    road.app.execute("UPDATE \"master\" SET \"captureDateRereadPending\" = 1 WHERE \"masterPath\" LIKE '%d1-0.jpg'");
    // Without a new rating the sidecar still says 4, so the image itself gives the refresh nothing
    // to change.
    commitsOfMetadataOnlyRun(road, "REFUSED", std::nullopt);
    // The refresh was rolled back with its structures: the unchanged master
    // is marked as failing its re-read and only its structures are updated.
    auto reread = road.app.read([](Database& db) {
        return *db.fetchValue<std::int64_t>(
            "SELECT \"captureDateRereadPending\" FROM \"master\" WHERE \"masterPath\" LIKE '%d1-0.jpg'");
    });
    EXPECT_EQ(reread, 2) << "failed, never done";
    EXPECT_EQ(ratingOfFirstImage(road), 4);
    // The row counted in the refused transaction vanished with it. The one left comes from the
    // later update of the structures alone, which wrote the date row once.
    EXPECT_EQ(road.app.read([](Database& db) { return *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM dateWrites"); }),
              1);
    // The message counts as done although the refresh was refused, because the fallback to the
    // structures went through.
    auto done = road.queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                         {MessageStatus::done}, "REFUSED");
    EXPECT_EQ(done.size(), 1u);
}

TEST(FolderIngestionRoad, AMasterWhoseStructuresCannotBeWrittenLeavesNoRowAndIsTakenByTheNextRun) {
    FolderRoad road;
    // The date row of the small image cannot be written: its master fails
    // after its master, version and metadata rows were written in the same
    // transaction.
    road.app.execute("CREATE TRIGGER refuseTinyDates BEFORE INSERT ON \"representationDates\" WHEN (SELECT "
                     "m.\"masterPath\" FROM \"representation\" r JOIN \"master\" m ON m.\"id\" = r.\"masterId\" WHERE "
                     "r.\"id\" = NEW.\"representationId\") LIKE '%tiny.jpg' BEGIN SELECT RAISE(ABORT, 'no date row "
                     "for the tiny image'); END");
    // One fewer than the 13 commits of an undisturbed run: the refused master was rolled back, and
    // a rollback does not reach the observer as a commit.
    auto commits = commitsOfFirstIngestion(road, "REFUSED");
    EXPECT_EQ(commits.size(), 12u) << "nine masters, two folders and the end of the ingestion";

    auto failed = road.queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                           {MessageStatus::failed}, "REFUSED");
    ASSERT_EQ(failed.size(), 1u);
    // The text raised by the trigger is found in the output of the failed message, so the failure
    // is the intended one and not some other error.
    EXPECT_NE(failed.front().output.value_or("").find("no date row for the tiny image"), std::string::npos)
        << failed.front().output.value_or("");
    auto done = road.queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                         {MessageStatus::done}, "REFUSED");
    EXPECT_EQ(done.size(), 9u);

    auto tinyRows = [&] {
        return road.app.read([](Database& db) {
            return *db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM \"master\" WHERE \"masterPath\" LIKE '%tiny.jpg'");
        });
    };
    // The trigger fires only once the master row can be joined through its representation, so that
    // row had been inserted. A count of zero therefore proves the rollback.
    EXPECT_EQ(tinyRows(), 0);
    auto counts = rowCounts(road.app);
    // Tables with one row per master stand at nine. pathLocation stays at 2 because Day2 still has
    // four other images, and the folder rows do not depend on the masters at all.
    const std::map<std::string, std::int64_t> withoutTiny = {
        {"source", 1}, {"volume", 1}, {"sourceVolume", 1}, {"fileSystemFolder", 3}, {"sourceFileSystemFolder", 1},
        {"node", 0}, {"master", 9}, {"representation", 9}, {"metadata", 9}, {"exif", 9}, {"iptc", 9},
        {"representationDates", 9}, {"pathLocation", 2}, {"cameraMaker", 1}};
    EXPECT_EQ(counts, withoutTiny);

    // Once its rows can be written, the next run takes the master whole.
    road.app.execute("DROP TRIGGER refuseTinyDates");
    auto again = commitsOfFirstIngestion(road, "AGAIN");
    EXPECT_EQ(tinyRows(), 1);
    counts = rowCounts(road.app);
    // Nine masters from the refused run plus the tiny one make ten, so the nine were recognised
    // and not inserted again.
    EXPECT_EQ(counts["master"], 10);
    EXPECT_EQ(counts["metadata"], 10);
    EXPECT_EQ(counts["representationDates"], 10);
}
