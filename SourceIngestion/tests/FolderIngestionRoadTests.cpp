#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ModuleTestSupport.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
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
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    for (const auto& [key, value] : exifValues)
        exif[key] = value;
    file->setExifData(exif);
    file->writeMetadata();
}

std::map<std::string, std::int64_t> rowCounts(MigratedAppDatabase& app) {
    return app.read([](Database& db) {
        std::map<std::string, std::int64_t> counts;
        for (const char* table : {"source", "volume", "sourceVolume", "fileSystemFolder", "sourceFileSystemFolder",
                                  "node", "master", "representation", "metadata", "exif", "iptc", "pathLocation", "cameraMaker", "representationDates"})
            counts[table] = *db.fetchValue<std::int64_t>(std::string("SELECT COUNT(*) FROM \"") + table + "\"");
        return counts;
    });
}

} // namespace

TEST(FolderIngestionRoad, AFolderIsIngestedThroughTheQueueAndASecondRunAddsNoRow) {
    CatalogKit::registerFolderCatalogReaders();
    QuilloTest::TempDir folder;
    auto root = folder.path() / "Trip";
    std::filesystem::create_directories(root / "Day1");
    std::filesystem::create_directories(root / "Day2");
    const std::map<std::string, std::string> exif = {{"Exif.Image.Make", "Canon"},
                                                     {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:00:00"}};
    for (int i = 0; i < 5; ++i)
        writeJPEG(root / "Day1" / ("d1-" + std::to_string(i) + ".jpg"), 320, 240, exif);
    for (int i = 0; i < 4; ++i)
        writeJPEG(root / "Day2" / ("d2-" + std::to_string(i) + ".jpg"), 320, 240, exif);
    writeJPEG(root / "Day2" / "tiny.jpg", 100, 80, exif);
    {
        std::ofstream sidecar(root / "Day1" / "d1-0.xmp");
        sidecar << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"/>"
                   "</rdf:RDF></x:xmpmeta>";
    }

    MigratedAppDatabase app;
    QuilloTest::TempDir queueDir;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = queueDir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    auto container = Platform::Container::create();
    DetachFromRoot detach{container};
    SourceIngestionModule module(container, Platform::ObjectScope::custom("FolderRoad-" + Platform::UUID().uuidString()));
    module.registerDependencies();
    container->registerFactory<CorePersistence::GRDBConnection>("app", [&] { return app.connection; });
    container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
    container->registerFactory<Persistence::SourceConfigurationService>([] { return std::make_shared<NoPayloads>(); });
    QuilloTest::TempDir integrityDir;
    container->registerFactory<CatalogReaderFactoryConfig>([&] {
        auto config = std::make_shared<CatalogReaderFactoryConfig>();
        config->integrityFoldersUrl = integrityDir.path();
        return config;
    });
    auto factory = std::make_shared<Shared::ResolverCommandHandlerFactory>(container);
    container->registerFactory<Shared::CommandHandlerFactory>([factory] { return factory; });
    auto scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
    Shared::CommandHandlerRegistry registry(factory, scheduler);
    registerIngestionQueueHandlers(registry);

    auto source = SourceAggregate::makeSource(CatalogKit::fileURLText(root.string() + "/"), Persistence::SourceType::Finder);
    auto ingest = [&](const std::string& session) {
        auto created = factory->makeHandler<CreateSourceCommandHandler>()->execute(
            CreateSourceCommand(source, LoadOptions::FullWithProgressiveMasters(), session));
        EXPECT_TRUE(created.isSuccess()) << created.event().actionDescription();
        if (!created.isSuccess())
            return false;
        auto saved = created.successEvent()->source;
        auto structures = factory->makeHandler<CreateSourceStructuresCommandHandler>()->execute(
            CreateSourceStructuresCommand(saved.internalUuid(), RecordsUpdateModes<std::string>::all()));
        EXPECT_TRUE(structures.isSuccess()) << structures.event().actionDescription();
        auto reader = container->resolve<CatalogReaderCache>()->catalogReader(saved.url);
        EXPECT_TRUE(reader);
        if (!reader)
            return false;
        auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
        std::vector<std::string> ids;
        while (auto master = stream.next()) {
            reader->storeMaster(*master);
            ids.push_back((*master)->uuid());
        }
        // The folder's identities are kept for the next ingestion.
        container->resolve<SourceService>()->saveCatalogIntegrity(saved);
        const std::string group = "GROUP-" + session;
        for (const auto& id : ids)
            scheduler->schedule(ProcessCatalogMasterCommand(Platform::UUID().uuidString(), saved.url,
                                                            saved.internalUuid(), id, session, true, std::nullopt),
                                session, std::nullopt, group);
        auto batch = scheduler->scheduleAfterGroup(
            EndOfBatchCatalogMasterCommand(saved.internalUuid(), saved.url, group, session, false, session), session,
            group);
        auto end = scheduler->schedule(
            EndOfSourceIngestionCommand(saved, static_cast<std::int64_t>(ids.size()), session, false), session,
            batch.uuid);
        Shared::Worker worker("host", "ingestion", TaskPool::TaskPriority::utility, queue, registry, nullptr, 1,
                              MessageQueue::PopPriority());
        worker.run();
        bool ended = QuilloTest::eventually(
            [&] {
                auto m = queue->message(end.uuid);
                return m && m->status == MessageStatus::done;
            },
            std::chrono::seconds(120));
        worker.stop();
        EXPECT_TRUE(ended);
        EXPECT_EQ(ids.size(), 10u);
        auto failed = queue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                          {MessageStatus::failed}, session);
        EXPECT_TRUE(failed.empty()) << (failed.empty() ? "" : failed.front().output.value_or(""));
        return ended;
    };

    ASSERT_TRUE(ingest("FIRST"));
    auto first = rowCounts(app);
    EXPECT_EQ(first["source"], 1);
    EXPECT_EQ(first["master"], 10);
    EXPECT_EQ(first["representation"], 10);
    EXPECT_EQ(first["metadata"], 10);
    EXPECT_EQ(first["fileSystemFolder"], 3) << "the root and its two sub-folders";
    EXPECT_EQ(first["pathLocation"], 2);
    EXPECT_EQ(first["exif"], 10);
    EXPECT_EQ(first["cameraMaker"], 1) << "one maker row shared by every image";
    ASSERT_TRUE(ingest("SECOND"));
    EXPECT_EQ(rowCounts(app), first) << "a second run over the unchanged folder adds no row";
}
