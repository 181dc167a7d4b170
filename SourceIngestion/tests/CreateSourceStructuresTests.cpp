// Saving the structures of a source: stored ids kept across runs, trees
// built and cached, and the folder update that runs beside it.

#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;

namespace {

// The parent is given as an external id and not as a row id, so a list can name a parent that does
// not exist, as the orphan in the fixture does. Pass nullopt for a root.
Persistence::Node node(const std::string& id, std::optional<std::string> parent, Persistence::Node::NodeType type) {
    Persistence::Node n;
    n.externalId = id;
    n.parentExternalId = std::move(parent);
    n.name = "name " + id;
    n.type = type;
    return n;
}

// Holds the services that outlive a single run: the database, the caches and the bus stay the same
// while handler() builds a new handler for each call, so a second run meets what the first one
// stored. Members are initialised in the order they are declared, so app has to stay above
// repository, and repository above folders.
struct Fixture {
    MigratedAppDatabase app;
    std::shared_ptr<GRDBSourceProcessingRepository> repository =
        std::make_shared<GRDBSourceProcessingRepository>(app.connection);
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<FolderSourceService> sourceService = std::make_shared<FolderSourceService>();
    std::shared_ptr<RecordingCache> searchCache = std::make_shared<RecordingCache>();
    std::shared_ptr<SourceProcessingCache> cache = std::make_shared<SourceProcessingCache>(nullptr);
    std::shared_ptr<FileSystemFolderIngestionService> folders =
        std::make_shared<FileSystemFolderIngestionService>(repository);
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    SourceAggregate saved;

    Fixture() {
        // The source is saved first because the rest of the fixture works from the aggregate that
        // save returns: registerFolderHelper reads its folders and run() takes its uuid.
        auto source = SourceAggregate::makeSource("file:///photos/trip/", Persistence::SourceType::Finder);
        saved = repository->save(SourceAggregate(
            source, Persistence::Volume::make("/", "Root", "ROOT"), {},
            {SourceFileSystemFolderAggregate(std::nullopt, std::nullopt, "/photos/trip", "NODE", std::nullopt)}));
        // The reader is filed under the same URL as the source. The factory in handler() is given
        // this cache and null for its last two arguments, so the cached reader is what the runs
        // depend on.
        readers->setCatalogReader("file:///photos/trip/",
                                  CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip")));
        // One root, one child below it and one node whose parent "nowhere" is not in the list. Of
        // the three, two can be linked into a tree, which is where the counts of 2 in the tests
        // come from.
        sourceService->nodes = {node("root", std::nullopt, Persistence::Node::NodeType::folder),
                                node("child", std::string("root"), Persistence::Node::NodeType::album),
                                node("orphan", std::string("nowhere"), Persistence::Node::NodeType::album)};
        sourceService->faces = {Persistence::Face(std::nullopt, "F1", "Ann", std::nullopt, std::nullopt, std::nullopt),
                                Persistence::Face(std::nullopt, "F2", "Bob", std::nullopt, std::nullopt, std::nullopt)};
    }
    // Kept out of the constructor because one test needs a run without the helper. The root
    // folders come from the saved aggregate, not from the values handed to save.
    void registerFolderHelper() {
        std::vector<Persistence::SourceFileSystemFolder> roots;
        for (const auto& root : saved.sourceFileSystemFolders)
            roots.push_back(root.sourceFileSystemFolder());
        folders->createHelper(saved.source, roots);
    }
    // Wires a handler to the shared services of the fixture. The event delegate is a member of the
    // handler and not part of Services, so it has to be set after construction and before execute.
    CreateSourceStructuresCommandHandler handler() {
        CreateSourceStructuresCommandHandler::Services s;
        s.catalogReaderFactory =
            std::make_shared<CatalogReaderFactory>(CatalogReaderFactoryConfig{}, readers, nullptr, nullptr);
        s.sharedSourceRepository = std::make_shared<SharedSourceRepository>(app.connection);
        s.sourceService = sourceService;
        s.sourceProcessingRepository = repository;
        s.sourceProcessingCache = cache;
        s.fileSystemFolderService = folders;
        s.directCacheService = searchCache;
        CreateSourceStructuresCommandHandler h(s);
        h.eventPublisherDelegate = bus;
        return h;
    }
    CreateSourceStructuresCommandHandler::Result run() {
        return handler().execute(
            CreateSourceStructuresCommand(saved.source.internalUuid(), RecordsUpdateModes<std::string>::all()));
    }
    // Maps external ids to row ids, so two snapshots compare equal when the same nodes still have
    // the same ids. Rows sharing an external id would fall into one entry, so the size counts
    // distinct external ids.
    std::map<std::string, std::int64_t> nodeIds() {
        return app.read([](Database& db) {
            std::map<std::string, std::int64_t> ids;
            for (const auto& row : db.fetchAll("SELECT externalId, id FROM node"))
                ids[row.get<std::string>("externalId")] = row.get<std::int64_t>("id");
            return ids;
        });
    }
};

} // namespace

TEST(CreateSourceStructures, SavesKeepsIdsBuildsTreesAndCachesThem) {
    Fixture f;
    f.registerFolderHelper();
    // The source needs its cache entry before the run, since the handler adds the structures to an
    // existing entry and does not create one. The next test shows the run without it.
    f.cache->createSourceCache(f.saved);
    auto result = f.run();
    ASSERT_TRUE(result.isSuccess()) << result.failureEvent()->error;
    EXPECT_EQ(result.successEvent()->facesStructure.size(), 2u);
    EXPECT_TRUE(result.successEvent()->folderIdsToDelete.empty());
    // The counts in the description follow the lists of the event: faces F1 and F2 give 2, and the
    // empty deletion list gives 0. The match starts in mid-text, so what comes before the faces
    // may change freely.
    EXPECT_NE(result.event().actionDescription().find(" | faces: 2 | folderIdsToDelete: 0)"), std::string::npos);

    auto cached = f.cache->getSourceStructuresAggregate(f.saved.source.internalUuid());
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->structuresTreeNodes.size(), 1u);
    // The tree list holds roots, so "child" is reached through the children of "root" and is not
    // an entry of its own. The map by ids is flat and holds both.
    EXPECT_EQ(cached->structuresTreeNodes[0]->value.externalId, "root");
    ASSERT_EQ(cached->structuresTreeNodes[0]->children.size(), 1u);
    EXPECT_EQ(cached->structuresTreeNodesByIds.size(), 2u) << "a node whose parent is unknown is in no tree";

    // A folder update ran beside it: a non-folder catalog sends empty lists, to both.
    ASSERT_EQ(f.searchCache->batches.size(), 1u);
    EXPECT_TRUE(f.searchCache->batches[0].updatedFSfolders.empty());
    // The order matters as well as the names: the folder update is announced before the success of
    // the command.
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.FileSystemFoldersBatchUpdateEvent",
                                                       "QuilloSourceIngestion.CreateSourceStructuresCommand.Success"}));

    // Three nodes were supplied and two rows exist, so the orphan is left out of the table as well
    // as out of the trees.
    auto first = f.nodeIds();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(f.run().isSuccess());
    EXPECT_EQ(f.nodeIds(), first) << "stored nodes keep their ids and rows";
}

TEST(CreateSourceStructures, FailuresAndMissingCacheEntries) {
    Fixture f;
    // An unknown uuid ends the run before any structures are built, which the build counter of the
    // source service confirms by staying at 0.
    auto unknown = f.handler().execute(CreateSourceStructuresCommand("NOPE", RecordsUpdateModes<std::string>::all()));
    ASSERT_TRUE(unknown.isFailure());
    EXPECT_EQ(unknown.failureEvent()->error, "noProcessedSource(withUuid: \"NOPE\")");
    EXPECT_EQ(f.sourceService->structureBuilds, 0);

    // Without a folder helper the folder update fails the run, after the save.
    auto noHelper = f.run();
    ASSERT_TRUE(noHelper.isFailure());
    // The two nodes are still in the table although the run failed: the failure of the folder
    // update does not undo the save.
    EXPECT_EQ(f.nodeIds().size(), 2u);

    // Without a cache entry nothing is cached and the run still succeeds.
    f.registerFolderHelper();
    // This run starts with the nodes left by the failed one and has to cope with rows that already
    // exist. The fixture is the same, but createSourceCache was never called on it.
    ASSERT_TRUE(f.run().isSuccess());
    EXPECT_FALSE(f.cache->getSourceStructuresAggregate(f.saved.source.internalUuid()));

    // The bus refuses this one event name, so the folder update event still gets through and the
    // run reaches its very last step. The text of the bus's error then becomes the error of the
    // failure event.
    f.bus->failOn = "QuilloSourceIngestion.CreateSourceStructuresCommand.Success";
    auto refused = f.run();
    ASSERT_TRUE(refused.isFailure());
    EXPECT_EQ(refused.failureEvent()->error, "bus refused QuilloSourceIngestion.CreateSourceStructuresCommand.Success");
}
