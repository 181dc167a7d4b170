// The handlers of one folder ingestion in a row, over the module's real
// services and a folder the test makes: source, structures, then each
// master; a second pass over the unchanged folder adds no row.

#include <gtest/gtest.h>

#include <vips/vips8>

#include "ModuleTestSupport.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/Image/CGImage.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using CorePersistence::Database;
namespace fs = std::filesystem;

using namespace SourceIngestionTests;

namespace {

// Makes the parent folders first because saving does not create them, and calls ensureVips before
// the first vips operation. The image is plain black, so files differ only by path and size.
void writeJpeg(const fs::path& path, int width, int height) {
    Core::ensureVips();
    fs::create_directories(path.parent_path());
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).jpegsave(path.c_str());
}

// Members are destroyed in reverse order, so the container goes before the database and both
// temporary folders. Keep the folders first, or files could vanish while services still use them.
// The detach member is built from the container and must stay below it.
struct Road {
    QuilloTest::TempDir queueDir;
    QuilloTest::TempDir photos;
    SourceIngestionTests::MigratedAppDatabase app;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    DetachFromRoot detach{container};
    std::string url;

    // Three pictures in two subfolders fix the numbers the test expects: three masters, three
    // representations and, counting the root with Day 1 and Day 2, at least three folders.
    Road() {
        writeJpeg(photos.path() / "Day 1" / "a.jpg", 320, 240);
        writeJpeg(photos.path() / "Day 1" / "b.jpg", 300, 200);
        writeJpeg(photos.path() / "Day 2" / "c.jpg", 64, 48);
        url = "file://" + photos.path().string() + "/";
        // The scope name carries a fresh UUID, so two instances of this fixture do not register
        // under the same scope name.
        SourceIngestionModule module(container,
                                     Platform::ObjectScope::custom("IngestionRoad-" + Platform::UUID().uuidString()));
        module.registerDependencies();
        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // The lambda holds the shared pointer by value, so the factory hands out this one queue
        // and keeps it alive. The connection factory below captures this instead, so the fixture
        // must stay at its address while the container is in use.
        container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
        container->registerFactory<Persistence::SourceConfigurationService>([] { return std::make_shared<NoPayloads>(); });
        container->registerFactory<CorePersistence::GRDBConnection>("app", [this] { return app.connection; });
    }
    // A table name cannot be bound as an SQL parameter, so it is concatenated; callers pass fixed
    // names. The dereference is sound because COUNT(*) yields one row even for an empty table.
    std::int64_t count(const std::string& table) {
        return *app.read([&](Database& db) { return db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM " + table); });
    }
    // One pass over the folder's reader (the same one each time: the folder's
    // identities across readers belong to the reader layer).
    std::vector<std::string> ingest() {
        auto readers = container->resolve<CatalogReaderCache>();
        if (!readers->catalogReader(url))
            readers->setCatalogReader(
                url, CatalogReader::make(CatalogKit::FinderCatalogHelper::make(photos.path().string(), {})));
        auto source = SourceAggregate::makeSource(url, Persistence::SourceType::Finder);
        auto created = container->resolve<CreateSourceCommandHandler>()->execute(
            CreateSourceCommand(source, LoadOptions::FullWithProgressiveMasters(), "SESSION"));
        EXPECT_TRUE(created.isSuccess()) << created.failureEvent()->error;
        // EXPECT_TRUE records a failure and goes on, and ASSERT_TRUE cannot be used in a function
        // that returns a value. The empty list then also fails the caller's comparison with three
        // "ok" entries.
        if (!created.isSuccess())
            return {};
        // Later commands take the uuid from the success event, not from the aggregate made for
        // this pass, so they name the source as the handler reported it.
        auto saved = created.successEvent()->source;
        auto structures = container->resolve<CreateSourceStructuresCommandHandler>()->execute(
            CreateSourceStructuresCommand(saved.internalUuid(), RecordsUpdateModes<std::string>::all()));
        EXPECT_TRUE(structures.isSuccess()) << structures.failureEvent()->error;

        auto reader = readers->catalogReader(url);
        auto [stream, handle] = reader->readAllCatalogMasters(std::nullopt);
        std::vector<std::string> ids;
        // Each master is stored in the reader before its command runs, because the command carries
        // only the url, the source uuid and the master id. The stream is drained completely before
        // the first master is handled.
        while (auto master = stream.next()) {
            reader->storeMaster(*master);
            ids.push_back((*master)->uuid());
        }
        std::vector<std::string> outcomes;
        for (const auto& id : ids) {
            auto result = container->resolve<CreateMasterCommandHandler>()->execute(
                CreateMasterCommand(url, saved.internalUuid(), id));
            // Keeping the error text in place of "ok" makes a failed comparison show which master
            // failed and why.
            outcomes.push_back(result.isSuccess() ? "ok" : result.failureEvent()->error);
        }
        return outcomes;
    }
};

} // namespace

TEST(IngestionHandlersRoad, AFolderBecomesRowsOnceAndOnlyOnce) {
    Road road;
    auto first = road.ingest();
    EXPECT_EQ(first, (std::vector<std::string>{"ok", "ok", "ok"}));
    EXPECT_EQ(road.count("source"), 1);
    EXPECT_EQ(road.count("master"), 3);
    EXPECT_EQ(road.count("representation"), 3);
    EXPECT_GE(road.count("fileSystemFolder"), 3);
    // The snapshot also covers tables whose exact size the test does not fix, such as node and
    // metadata. It has to be taken between the passes, since the second one is compared against
    // it.
    std::map<std::string, std::int64_t> counts;
    for (const char* table : {"source", "volume", "sourceVolume", "fileSystemFolder", "node", "master",
                              "representation", "metadata"})
        counts[table] = road.count(table);

    auto second = road.ingest();
    EXPECT_EQ(second, first);
    for (const auto& [table, n] : counts)
        EXPECT_EQ(road.count(table), n) << table;
}
