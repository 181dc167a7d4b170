#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <vips/vips8>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/LibraryFolderCatalogHelpers.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "ModuleTestSupport.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/Worker.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ExistingSourceDeletions.h"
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

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;
using MessageQueue::MessageStatus;

namespace {

void writeJPEG(const std::filesystem::path& path, int width, int height) {
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    file->setExifData(exif);
    file->writeMetadata();
}

// Removes the rows of masters and versions as catalog sync's deletions would,
// and keeps what it was asked for.
class RowDeletions final : public ExistingSourceDeletions {
public:
    explicit RowDeletions(MigratedAppDatabase& app) : app_(app) {}
    void deleteMasters(const std::string& sourceUuid, const std::set<std::string>& ids) override {
        for (const auto& id : ids) {
            askedMasters.insert(id);
            app_.write([&](Database& db) {
                const auto args = CorePersistence::arguments(id, sourceUuid);
                const std::string master = "SELECT m.id FROM master m JOIN source s ON s.id = m.sourceId "
                                           "WHERE m.externalId = ? AND s.internalUuid = ?";
                db.execute("DELETE FROM representationDates WHERE representationId IN (SELECT id FROM "
                           "representation WHERE masterId IN (" + master + "))", args);
                db.execute("DELETE FROM representation WHERE masterId IN (" + master + ")", args);
                db.execute("DELETE FROM master WHERE id IN (" + master + ")", args);
            });
        }
    }
    void deleteRepresentations(const std::string&, const std::set<std::string>& ids) override {
        askedRepresentations.insert(ids.begin(), ids.end());
    }
    std::vector<std::int64_t> deleteFileSystemFolders(const Persistence::Source&, const std::vector<std::int64_t>& ids,
                                                      const std::string&) override {
        askedFolders.insert(askedFolders.end(), ids.begin(), ids.end());
        return {};
    }
    std::set<std::string> askedMasters;
    std::set<std::string> askedRepresentations;
    std::vector<std::int64_t> askedFolders;

private:
    MigratedAppDatabase& app_;
};

struct PartialRoad : ::testing::Test {
    QuilloTest::TempDir folder;
    std::filesystem::path root = folder.path() / "Trip";
    QuilloTest::TempDir queueDir;
    QuilloTest::TempDir integrityDir;
    QuilloTest::TempDir defaultsDir;
    MigratedAppDatabase app;
    Platform::UserDefaults defaults{"partial-road", defaultsDir.path()};
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    DetachFromRoot detach{container};
    std::unique_ptr<SourceIngestionModule> module;
    std::shared_ptr<Shared::CommandHandlerFactory> factory;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::unique_ptr<Shared::CommandHandlerRegistry> registry;
    std::shared_ptr<RowDeletions> deletions = std::make_shared<RowDeletions>(app);
    Persistence::Source source;
    std::optional<EndOfImageExistingSourceMediaProcessedCommand> lastEnd;

    void SetUp() override {
        CatalogKit::registerFolderCatalogReaders();
        std::filesystem::create_directories(root / "Day1");
        std::filesystem::create_directories(root / "Day2");
        for (const char* name : {"a", "b", "c"})
            writeJPEG(root / "Day1" / (std::string(name) + ".jpg"), 320, 240);
        for (const char* name : {"d", "e"})
            writeJPEG(root / "Day2" / (std::string(name) + ".jpg"), 320, 240);
        writeJPEG(root / "Day2" / "tiny.jpg", 100, 80);

        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        module = std::make_unique<SourceIngestionModule>(
            container, Platform::ObjectScope::custom("PartialRoad-" + Platform::UUID().uuidString()));
        module->registerDependencies();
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
        container->registerFactory<ExistingSourceDeletions>([this] { return deletions; });
        factory = std::make_shared<WeakContainerCommandHandlerFactory>(container);
        container->registerFactory<Shared::CommandHandlerFactory>([this] { return factory; });
        scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        container->registerFactory<Shared::CommandScheduler>([this] { return scheduler; });
        registry = std::make_unique<Shared::CommandHandlerRegistry>(factory, scheduler);
        registerIngestionQueueHandlers(*registry);
        registerPartialProcessingQueueHandlers(*registry);
        source = SourceAggregate::makeSource(CatalogKit::fileURLText(root.string() + "/"),
                                             Persistence::SourceType::Finder);
    }

    // Runs the queue until nothing is left to do.
    bool drain() {
        Shared::Worker worker("host", "ingestion", TaskPool::TaskPriority::utility, queue, *registry, nullptr, 1,
                              MessageQueue::PopPriority());
        worker.run();
        bool idle = QuilloTest::eventually([&] { return queue->countActive() == 0; }, std::chrono::seconds(120));
        worker.stop();
        return idle;
    }

    // A first ingestion of the folder, as the spine runs it.
    void ingest() {
        const std::string session = "FIRST";
        auto created = factory->makeHandler<CreateSourceCommandHandler>()->execute(
            CreateSourceCommand(source, LoadOptions::FullWithProgressiveMasters(), session));
        ASSERT_TRUE(created.isSuccess()) << created.event().actionDescription();
        source = created.successEvent()->source;
        auto structures = factory->makeHandler<CreateSourceStructuresCommandHandler>()->execute(
            CreateSourceStructuresCommand(source.internalUuid(), RecordsUpdateModes<std::string>::all()));
        ASSERT_TRUE(structures.isSuccess());
        auto reader = container->resolve<CatalogReaderCache>()->catalogReader(source.url);
        ASSERT_TRUE(reader);
        auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
        std::vector<std::string> ids;
        while (auto master = stream.next()) {
            reader->storeMaster(*master);
            ids.push_back((*master)->uuid());
        }
        container->resolve<SourceService>()->saveCatalogIntegrity(source);
        const std::string group = "GROUP-" + session;
        for (const auto& id : ids)
            scheduler->schedule(ProcessCatalogMasterCommand(Platform::UUID().uuidString(), source.url,
                                                            source.internalUuid(), id, session, true, std::nullopt),
                                session, std::nullopt, group);
        auto batch = scheduler->scheduleAfterGroup(
            EndOfBatchCatalogMasterCommand(source.internalUuid(), source.url, group, session, false, session), session,
            group);
        scheduler->schedule(EndOfSourceIngestionCommand(source, static_cast<std::int64_t>(ids.size()), session, false),
                            session, batch.uuid);
        ASSERT_TRUE(drain());
    }

    // The pass's closing outcome, read from the end command's stored output.
    std::optional<ExistingSourceProcessedSuccess> pass(const ProcessingMode& mode) {
        ProcessExistingSourceCommand command(Platform::UUID().uuidString(), source, mode, true);
        scheduler->schedule(command);
        EXPECT_TRUE(drain());
        auto ends = queue->messagesName(std::string(EndOfImageExistingSourceMediaProcessedCommand::qualifiedTypeName),
                                        {MessageStatus::done, MessageStatus::failed}, command.ingestionUuid());
        EXPECT_EQ(ends.size(), 1u);
        if (!ends.empty())
            lastEnd = Platform::JSON::parse(ends.front().input).get<EndOfImageExistingSourceMediaProcessedCommand>();
        if (ends.empty() || ends.front().status != MessageStatus::done || !ends.front().output)
            return std::nullopt;
        return Platform::JSON::parse(*ends.front().output).get<ExistingSourceProcessedSuccess>();
    }

    // (folder-relative master path, versions) of every master, in path order.
    std::vector<std::pair<std::string, std::int64_t>> masterTable() {
        const std::string prefix = root.relative_path().string() + "/";
        return app.read([&](Database& db) {
            std::vector<std::pair<std::string, std::int64_t>> rows;
            for (const auto& row : db.fetchAll(
                     "SELECT COALESCE(NULLIF(l.relativePath, '') || '/', '') || m.masterPath, "
                     "(SELECT COUNT(*) FROM representation r WHERE r.masterId = m.id) FROM master m "
                     "LEFT JOIN pathLocation l ON l.id = m.locationId ORDER BY 1"))
            {
                auto path = row.get<std::string>(std::size_t(0));
                if (path.rfind(prefix, 0) == 0)
                    path = path.substr(prefix.size());
                rows.emplace_back(path, row.get<std::int64_t>(std::size_t(1)));
            }
            return rows;
        });
    }

    std::string statusOfSource() {
        return app.read([&](Database& db) {
            return std::to_string(*db.fetchValue<std::int64_t>("SELECT status FROM source WHERE internalUuid = ?",
                                                               CorePersistence::arguments(source.internalUuid())));
        });
    }
};

using Table = std::vector<std::pair<std::string, std::int64_t>>;

} // namespace

TEST_F(PartialRoad, ASmartPassAddsTheNewFileDeletesTheGoneOneAndKeepsWhatTheFilterLeftOut) {
    ingest();
    const Table ingested{{"Day1/a.jpg", 1}, {"Day1/b.jpg", 1}, {"Day1/c.jpg", 1},
                         {"Day2/d.jpg", 1}, {"Day2/e.jpg", 1}, {"Day2/tiny.jpg", 1}};
    ASSERT_EQ(masterTable(), ingested);

    std::filesystem::remove(root / "Day1" / "b.jpg");
    writeJPEG(root / "Day2" / "f.jpg", 320, 240);
    // The small image is still in the folder, only left out by the filter now.
    defaults.set(Platform::JSON(true), "ExcludeSmallImagesFromIngestion");

    auto outcome = pass(ProcessingMode::SmartIngest());
    ASSERT_TRUE(outcome);
    const Table after{{"Day1/a.jpg", 1}, {"Day1/c.jpg", 1}, {"Day2/d.jpg", 1},
                      {"Day2/e.jpg", 1}, {"Day2/f.jpg", 1}, {"Day2/tiny.jpg", 1}};
    EXPECT_EQ(masterTable(), after);
    EXPECT_EQ(deletions->askedMasters.size(), 1u) << "only the master whose file went";
    ASSERT_TRUE(lastEnd && lastEnd->filteredCatalogMasterIds);
    EXPECT_EQ(lastEnd->filteredCatalogMasterIds->size(), 1u) << "the small image was left out, and kept";
    EXPECT_EQ(outcome->modifiedMastersUuids.size(), 2u) << "the new master and the deleted one";
    EXPECT_EQ(statusOfSource(), std::to_string(static_cast<int>(Persistence::SourceStatus::active)));
}

TEST_F(PartialRoad, APassByPathsDeletesTheMasterOfAVanishedFileOnly) {
    ingest();
    std::filesystem::remove(root / "Day1" / "c.jpg");
    auto outcome = pass(ProcessingMode::MasterPaths({(root / "Day1" / "c.jpg").string(), (root / "Day2" / "d.jpg").string()}));
    ASSERT_TRUE(outcome);
    const Table after{{"Day1/a.jpg", 1}, {"Day1/b.jpg", 1}, {"Day2/d.jpg", 1}, {"Day2/e.jpg", 1},
                      {"Day2/tiny.jpg", 1}};
    EXPECT_EQ(masterTable(), after);
    EXPECT_EQ(outcome->processedMastersUuids.size(), 1u);
}

TEST_F(PartialRoad, AMetadataOnlyPassHandsTheSourceBackActive) {
    ingest();
    auto outcome = pass(ProcessingMode::MasterPathsMetadataOnly({(root / "Day1" / "a.jpg").string()}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(masterTable().size(), 6u);
    EXPECT_TRUE(deletions->askedMasters.empty());
    EXPECT_EQ(statusOfSource(), std::to_string(static_cast<int>(Persistence::SourceStatus::active)));
    EXPECT_FALSE(container->resolve<CatalogReaderCache>()->catalogReader(source.url)) << "the reader is released";
}
