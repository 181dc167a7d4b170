/*
 * Writes six small JPEGs in two folders, wires a container, a message queue and the command
 * handlers around them, and lets a test drive the pipeline and read back what it stored. SetUp()
 * only prepares: ingest() schedules the first ingestion and pass() a later run over the same
 * source, and both go through drain(), which works the queue until it is idle. They share the
 * source member, which ingest() replaces with the one scheduling returns, so it comes before
 * pass(). Outcomes are read from the queue's end messages, and from the app database through
 * masterTable() and statusOfSource().
 */
#pragma once

// A folder source in a temporary folder, ingested end to end through the
// whole ingestion module, the queue and one worker, for the tests of work on
// an ingested source.

#include <gtest/gtest.h>
#include <fstream>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <vips/vips8>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "FirstIngestionScheduling.h"
#include "ModuleTestSupport.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRegistration.h"
#include "SourceIngestion/CatalogDeletion/CommandHandler/CatalogDeletionCommandHandler.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"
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
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"


namespace SourceIngestionTests {

using namespace SourceIngestion;
using CorePersistence::Database;
using MessageQueue::MessageStatus;

// Makes a black three-band picture with libvips, then reopens the file with Exiv2 to add a capture
// date. The pixels and the date are the same on each call, so two files of one size differ only by
// path, and a test can't tell them apart by content.
inline void writeJPEG(const std::filesystem::path& path, int width, int height) {
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    // Reading first loads the metadata already in the file, so writeMetadata() doesn't drop the
    // other kinds. The EXIF block itself is replaced whole by setExifData().
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    file->setExifData(exif);
    file->writeMetadata();
}

// The user's annotations, as the one table of theirs that ingestion writes.
struct AnnotationDatabase {
    // Has to stay above connection, whose initializer uses its path: members are built in
    // declaration order and destroyed in reverse.
    QuilloTest::TempDir dir;
    std::shared_ptr<CorePersistence::GRDBConnection> connection =
        CorePersistence::GRDBConnectionFactory({dir.path(), "QuilloUserData", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    AnnotationDatabase() {
        connection->dbPool().write([](Database& db) {
            db.execute("CREATE TABLE \"Annotation\" (\"internalUUID\" TEXT PRIMARY KEY, \"isTrashed\" BOOLEAN)");
        });
    }
    // Adds a row already marked as trashed. The uuid is the primary key and this is a plain
    // INSERT, so a uuid can be added only once per database.
    void trash(const std::string& uuid) {
        connection->dbPool().write(
            [&](Database& db) { db.execute("INSERT INTO \"Annotation\" VALUES (?, 1)", CorePersistence::arguments(uuid)); });
    }
    // (uuid, trashed) in uuid order.
    std::vector<std::pair<std::string, bool>> rows() {
        return connection->dbPool().read([](Database& db) {
            std::vector<std::pair<std::string, bool>> out;
            // isTrashed is nullable, and a NULL reads as false here, so a row whose flag was never
            // set looks the same as one set to 0.
            for (const auto& row : db.fetchAll("SELECT internalUUID, isTrashed FROM Annotation ORDER BY 1"))
                out.emplace_back(row.get<std::string>(std::size_t(0)),
                                 row.get<std::optional<bool>>(std::size_t(1)).value_or(false));
            return out;
        });
    }
};

// A trash in a folder of its own, so no test fills the user's.
inline Platform::Trash folderTrash(const std::filesystem::path& folder) {
    Platform::Trash::Options options;
    options.homeTrash = folder;
    // Answers true for every path, so a temporary folder that sits on another volume still counts
    // as being on the home volume.
    options.isOnHomeVolume = [](const std::filesystem::path&) { return true; };
    return Platform::Trash(options);
}

// Member order matters: root needs folder, defaults needs defaultsDir, and detach needs container.
// The factories registered in SetUp() capture this and read the members when they run, so the
// container must not resolve them once the rig is gone.
struct IngestedFolderRig : ::testing::Test {
    QuilloTest::TempDir folder;
    std::filesystem::path root = folder.path() / "Trip";
    QuilloTest::TempDir queueDir;
    QuilloTest::TempDir integrityDir;
    QuilloTest::TempDir defaultsDir;
    MigratedAppDatabase app;
    AnnotationDatabase userData;
    QuilloTest::TempDir trashDir;
    Platform::UserDefaults defaults{"partial-road", defaultsDir.path()};
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    DetachFromRoot detach{container};
    std::unique_ptr<SourceIngestionModule> module;
    std::shared_ptr<Shared::CommandHandlerFactory> factory;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::unique_ptr<Shared::CommandHandlerRegistry> registry;
    Persistence::Source source;
    // The end command of the latest pass() that had one, whether it succeeded or failed. A pass
    // without an end message leaves the earlier value in place.
    std::optional<EndOfImageExistingSourceMediaProcessedCommand> lastEnd;

    void SetUp() override {
        CatalogKit::registerFolderCatalogReaders();
        std::filesystem::create_directories(root / "Day1");
        std::filesystem::create_directories(root / "Day2");
        for (const char* name : {"a", "b", "c"})
            writeJPEG(root / "Day1" / (std::string(name) + ".jpg"), 320, 240);
        for (const char* name : {"d", "e"})
            writeJPEG(root / "Day2" / (std::string(name) + ".jpg"), 320, 240);
        // Smaller than the other five pictures, at 100 by 80 against 320 by 240, for tests where
        // size makes a difference.
        writeJPEG(root / "Day2" / "tiny.jpg", 100, 80);

        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // The new UUID gives each rig a scope name of its own, so two tests in one process don't
        // share one.
        module = std::make_unique<SourceIngestionModule>(
            container, Platform::ObjectScope::custom("PartialRoad-" + Platform::UUID().uuidString()));
        module->registerDependencies();
        // Two connections of the same type are registered, told apart only by the names "app" here
        // and "userData" below.
        container->registerFactory<CorePersistence::GRDBConnection>("app", [this] { return app.connection; });
        container->registerFactory<MessageQueue::MessageQueue>([this] { return queue; });
        container->registerFactory<Persistence::SourceConfigurationService>(
            [] { return std::make_shared<NoPayloads>(); });
        auto config = std::make_shared<SourceIngestionAppConfig>(defaults, defaultsDir.path() / "Root");
        container->registerFactory<SourceIngestionModuleConfig>([config] { return config; });
        container->registerFactory<CatalogReaderFactoryConfig>([this] {
            auto c = std::make_shared<CatalogReaderFactoryConfig>();
            c->integrityFoldersUrl = integrityDir.path();
            return c;
        });
        container->registerFactory<CorePersistence::GRDBConnection>("userData", [this] { return userData.connection; });
        container->registerFactory<CatalogDeletionCommandHandler>([this](Platform::Resolver& r) {
            return std::make_shared<CatalogDeletionCommandHandler>(
                r.resolve<CatalogReaderCache>(),
                [this](const CatalogKit::CatalogType& kind, const std::string& path, const std::string& url) {
                    // Folder sources get an automator that uses the rig's own trash folder, and
                    // other kinds get the default one. The explicit shared_ptr to the base type is
                    // needed because both returns of a lambda with a deduced type must agree.
                    if (kind == CatalogKit::CatalogType::fileSystem())
                        return std::shared_ptr<CatalogKit::CatalogAutomator>(
                            std::make_shared<CatalogKit::FinderCatalogAutomator>(path, folderTrash(trashDir.path())));
                    return CatalogDeletionCommandHandler::defaultAutomator(kind, path, url);
                });
        });
        factory = std::make_shared<WeakContainerCommandHandlerFactory>(container);
        container->registerFactory<Shared::CommandHandlerFactory>([this] { return factory; });
        scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        container->registerFactory<Shared::CommandScheduler>([this] { return scheduler; });
        // drain() hands this registry to its worker, so the handlers of all three groups have to
        // be registered before the first drain.
        registry = std::make_unique<Shared::CommandHandlerRegistry>(factory, scheduler);
        registerIngestionQueueHandlers(*registry);
        registerPartialProcessingQueueHandlers(*registry);
        registerCatalogDeletionQueueHandlers(*registry);
        source = SourceAggregate::makeSource(CatalogKit::fileURLText(root.string() + "/"),
                                             Persistence::SourceType::Finder);
    }

    // Runs the queue until nothing is left to do.
    bool drain() {
        // Each call builds its own worker, so commands can be scheduled between drains while no
        // worker from this rig is running.
        Shared::Worker worker("host", "ingestion", TaskPool::TaskPriority::utility, queue, *registry, nullptr, 1,
                              MessageQueue::PopPriority());
        worker.run();
        // Waits up to 120 seconds for the whole queue, not for one ingestion. True means no
        // message is active, not that each one succeeded, which is why pass() also checks the
        // status of its end message.
        bool idle = QuilloTest::eventually([&] { return queue->countActive() == 0; }, std::chrono::seconds(120));
        worker.stop();
        return idle;
    }

    // A first ingestion of the folder, as the spine runs it.
    void ingest() {
        const std::string session = "FIRST";
        auto scheduled = scheduleFirstIngestion(*container, *factory, *scheduler, source, session);
        source = scheduled.source;
        // ASSERT_TRUE leaves only this function, so a test that must not go on after a failure has
        // to check for it. It also requires a void return type, which is why pass(), returning a
        // value, uses EXPECT instead.
        ASSERT_TRUE(scheduled.end) << scheduled.failure;
        ASSERT_TRUE(drain());
    }

    // The pass's closing outcome, read from the end command's stored output.
    std::optional<ExistingSourceProcessedSuccess> pass(const ProcessingMode& mode) {
        ProcessExistingSourceCommand command(Platform::UUID().uuidString(), source, mode, true);
        scheduler->schedule(command);
        EXPECT_TRUE(drain());
        // Filtering by this command's ingestion id leaves out the end messages of earlier passes.
        // Failed ones are asked for too, so that lastEnd is filled even when the pass went wrong.
        auto ends = queue->messagesName(std::string(EndOfImageExistingSourceMediaProcessedCommand::qualifiedTypeName),
                                        {MessageStatus::done, MessageStatus::failed}, command.ingestionUuid());
        EXPECT_EQ(ends.size(), 1u);
        if (!ends.empty())
            lastEnd = Platform::JSON::parse(ends.front().input).get<EndOfImageExistingSourceMediaProcessedCommand>();
        // Nothing is returned when the end message is missing, failed or has no output, so an
        // empty result covers all three cases.
        if (ends.empty() || ends.front().status != MessageStatus::done || !ends.front().output)
            return std::nullopt;
        return Platform::JSON::parse(*ends.front().output).get<ExistingSourceProcessedSuccess>();
    }

    // (folder-relative master path, versions) of every master, in path order.
    std::vector<std::pair<std::string, std::int64_t>> masterTable() {
        // relative_path() drops the leading slash to match the stored form: a root of /tmp/x/Trip
        // gives the prefix tmp/x/Trip/, which turns tmp/x/Trip/Day1/a.jpg into Day1/a.jpg.
        const std::string prefix = root.relative_path().string() + "/";
        return app.read([&](Database& db) {
            std::vector<std::pair<std::string, std::int64_t>> rows;
            // An empty or missing location becomes NULL, and NULL joined with '/' stays NULL, so
            // COALESCE yields '' and no stray slash leads the path. The LEFT JOIN keeps masters
            // without a location, and a master without representations counts 0.
            for (const auto& row : db.fetchAll(
                     "SELECT COALESCE(NULLIF(l.relativePath, '') || '/', '') || m.masterPath, "
                     "(SELECT COUNT(*) FROM representation r WHERE r.masterId = m.id) FROM master m "
                     "LEFT JOIN pathLocation l ON l.id = m.locationId ORDER BY 1"))
            {
                auto path = row.get<std::string>(std::size_t(0));
                // True only if the path starts with the prefix. A path outside the root is kept
                // whole, so it shows up in a comparison instead of vanishing.
                if (path.rfind(prefix, 0) == 0)
                    path = path.substr(prefix.size());
                rows.emplace_back(path, row.get<std::int64_t>(std::size_t(1)));
            }
            return rows;
        });
    }

    // Gives the status number as text, so a stored 2 comes back as "2". The source's row must
    // already exist, since the fetched value is dereferenced directly.
    std::string statusOfSource() {
        return app.read([&](Database& db) {
            return std::to_string(*db.fetchValue<std::int64_t>("SELECT status FROM source WHERE internalUuid = ?",
                                                               CorePersistence::arguments(source.internalUuid())));
        });
    }
};
} // namespace SourceIngestionTests
