/*
 * Tests the repository, the processing service, the module and the metadata aggregate's JSON
 * against real migrated databases. The fixture puts two sources and one path location in place,
 * and each test adds the representations, albums or annotations it needs before reading through
 * the repository. Only the high-res service is replaced, by a recorder that notes its calls and
 * can be told to fail or to build nothing. Long lists of ids and uuids check that reads split into
 * several statements still return complete results.
 */
#include <gtest/gtest.h>

#include "CorePersistence/Records/Record.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"
#include "MediaIO/MediaProcessing/MediaProcessingModule.h"
#include "MediaIO/MediaProcessing/RepresentationExporting/HighresProcessingService.h"
#include "Persistence/ConnectionName.h"
#include "MediaIO/MediaProcessing/tests/ProcessingDatabases.h"
#include "tests/support/RecordingLogger.h"

using namespace MediaProcessing;
using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

// The databases are a base class, so they are open and migrated before the members below copy the
// connection and build the repository. GoogleTest makes a new fixture object for each test, so no
// rows carry over.
struct Databases : ::testing::Test, MediaProcessingTest::ProcessingDatabases {
    std::shared_ptr<CorePersistence::GRDBConnection> appConnection = ProcessingDatabases::app;
    std::shared_ptr<HighResRepresentationRepository> repository =
        std::make_shared<HighResRepresentationRepository>(ProcessingDatabases::app, ProcessingDatabases::userData);

    template <typename F> auto writeApp(F&& f) { return appConnection->dbPool().write(std::forward<F>(f)); }

    // addSource also inserts volume 1, which the path location refers to, so the sources come
    // first.
    Databases() {
        writeApp([](Database& db) {
            addSource(db, 1, "SRC-1");
            addSource(db, 2, "SRC-2");
            db.execute("INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (1, 'PL', 1, 'Photos')");
        });
    }

    // A representation whose master has a location; `complete` false leaves the location out.
    std::int64_t add(const std::string& uuid, std::int64_t sourceId = 1, bool complete = true) {
        return writeApp([&](Database& db) {
            auto id = addRepresentation(db, sourceId, uuid);
            // The master is looked up through the representation because addRepresentation returns
            // only the representation's id. Uuid "R1" gives the master path "R1.jpg".
            if (complete)
                db.execute("UPDATE master SET locationId = 1, masterPath = ?, orientation = 6 WHERE id = "
                           "(SELECT masterId FROM representation WHERE id = ?)",
                           arguments(uuid + ".jpg", id));
            return id;
        });
    }

    // The album is inserted only on its first use, so repeated calls add contents to the same one.
    // The uuid isn't checked against the app database, which lets a test list a representation
    // that doesn't exist.
    void putInAlbum(std::int64_t album, const std::string& uuid) {
        ProcessingDatabases::userData->dbPool().write([&](Database& db) {
            if (!db.fetchOne("SELECT 1 FROM album WHERE id = ?", arguments(album)))
                db.execute("INSERT INTO album (id, internalUuid, name, createdDate) VALUES (?, ?, 'A', "
                           "'2020-01-01 00:00:00.000')",
                           arguments(album, "ALB-" + std::to_string(album)));
            db.execute("INSERT INTO albumContent (albumId, representationInternalUuid) VALUES (?, ?)",
                       arguments(album, uuid));
        });
    }
};

// Sorted, so that comparisons don't depend on the order in which the rows were read.
std::vector<std::string> uuidsOf(const std::vector<HighResRepresentation>& rows) {
    std::vector<std::string> uuids;
    for (const auto& row : rows)
        uuids.push_back(row.internalUuid);
    std::sort(uuids.begin(), uuids.end());
    return uuids;
}

} // namespace

TEST_F(Databases, HighResolutionRowsJoinMasterLocationVolumeAndTheMastersSource) {
    add("R1");
    add("R2", 1, false); // no path location: no row
    auto row = repository->getHighResRepresentation("R1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sourceId, 1);
    // The type and the volume URL come from addSource; the orientation, folder and master path
    // come from the fixture.
    EXPECT_EQ(row->sourceType, 5);
    EXPECT_EQ(row->sourceUuid, "SRC-1");
    EXPECT_EQ(row->masterFolderRelativePath, "Photos");
    EXPECT_EQ(row->masterPath, "R1.jpg");
    EXPECT_EQ(row->masterOrientation, 6);
    EXPECT_EQ(row->volumeUrl, "file:///d/");
    EXPECT_FALSE(repository->getHighResRepresentation("R2"));
    // The uuid must be matched as plain text. Pasted unescaped into the SQL, this one would turn
    // the condition into one that is true for every row.
    EXPECT_FALSE(repository->getHighResRepresentation("R1' OR '1'='1"));
}

TEST_F(Databases, RowsByIdsGoInBatchesAndSkipAbsentIds) {
    std::vector<std::optional<std::int64_t>> ids;
    std::vector<std::string> expected;
    writeApp([&](Database& db) {
        for (int i = 0; i < 2500; ++i) {
            // Starting at 10000 keeps the numbers at five digits, U10000 to U12499, so `expected`
            // is built in the same text order that uuidsOf sorts into.
            std::string uuid = "U" + std::to_string(10000 + i);
            auto id = addRepresentation(db, 1, uuid);
            // Without a location the representation would give no high-resolution row at all.
            db.execute("UPDATE master SET locationId = 1 WHERE id = (SELECT masterId FROM representation WHERE id = ?)",
                       arguments(id));
            ids.push_back(id);
            expected.push_back(uuid);
        }
    });
    // The list is now 1000 ids, 1000 empty entries and 1500 more ids. The ids after the gap must
    // still be read, so a stretch with nothing to look up can't end the loop.
    ids.insert(ids.begin() + 1000, 1000, std::nullopt); // a batch of absent ids
    auto rows = repository->getHighResRepresentationsForRepresentationIds(ids);
    EXPECT_EQ(uuidsOf(rows), expected);
    EXPECT_TRUE(repository->getHighResRepresentationsForRepresentationIds({}).empty());
}

TEST_F(Databases, AlbumReadsGoThroughTheUserDataContents) {
    add("R1");
    add("R2");
    add("R3", 2);
    putInAlbum(1, "R1");
    putInAlbum(1, "R2");
    putInAlbum(2, "R3");
    // Listed in the user-data album but unknown to the app database, so it must vanish from the
    // result rather than fail the read.
    putInAlbum(2, "NOT-THERE");
    EXPECT_TRUE(repository->getHighResRepresentations(std::nullopt).empty());
    EXPECT_EQ(uuidsOf(repository->getHighResRepresentations(std::optional<std::int64_t>(1))),
              (std::vector<std::string>{"R1", "R2"}));
    // An album that doesn't exist reads as empty, just like an absent album id.
    EXPECT_TRUE(repository->getHighResRepresentations(std::optional<std::int64_t>(9)).empty());
    // The absent id in the middle is skipped and doesn't hide album 2 behind it.
    EXPECT_EQ(uuidsOf(repository->getHighResRepresentationsForAlbumIds({1, std::nullopt, 2})),
              (std::vector<std::string>{"R1", "R2", "R3"}));
}

TEST_F(Databases, PreviewAggregatesUseTheRepresentationsOwnSourceAndBatchLongLists) {
    add("R1");
    add("R2", 2);
    std::vector<std::string> uuids{"R1", "R2"};
    for (int i = 0; i < 40000; ++i) // more than one statement can bind
        uuids.push_back("missing-" + std::to_string(i));
    auto aggregates = repository->getGeneratePreviewAggregates(uuids);
    ASSERT_EQ(aggregates.size(), 2u);
    // Ordered by uuid so that index 0 is R1 and index 1 is R2, whatever order the repository
    // returned.
    std::sort(aggregates.begin(), aggregates.end(), [](auto& a, auto& b) { return a.uuid < b.uuid; });
    EXPECT_EQ(aggregates[0].externalId, "E-R1");
    EXPECT_EQ(aggregates[0].sourceId, 1);
    EXPECT_EQ(aggregates[0].sourceURL, std::filesystem::path("/d/SRC-1"));
    EXPECT_EQ(aggregates[1].sourceId, 2);
    EXPECT_TRUE(repository->getGeneratePreviewAggregates({}).empty());

    auto source = repository->getSource("R2");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->sourceId, 2);
    EXPECT_EQ(source->sourceUrl, std::filesystem::path("/d/SRC-2"));
    EXPECT_FALSE(repository->getSource("nothing"));
}

TEST_F(Databases, UserAnnotationsAreReadByUuid) {
    EXPECT_FALSE(repository->getAnnotation("R1"));
    EXPECT_TRUE(repository->getKeywordAnnotations("R1").empty());
    // No user data exists in this test, so the long list shows only that its length is accepted
    // and that nothing is found.
    std::vector<std::string> many(40000, "R1");
    EXPECT_TRUE(repository->getFaceAnnotations(many).empty());
    EXPECT_TRUE(repository->getFaceAnnotations({}).empty());
}

// MARK: Processing service

namespace {

// Stands in for the catalogs. The base class gets null dependencies, which is enough because both
// methods the processing service calls are overridden here and neither override calls the base.
class RecordingHighResService : public MediaIO::HighResService {
public:
    RecordingHighResService() : HighResService(nullptr, nullptr, nullptr) {}
    struct Call {
        std::vector<LocalHighresRequest> requests;
        std::optional<std::int64_t> sourceId;
        std::string path;
    };
    // Mutable because the overridden method is const yet has to record its call.
    mutable std::vector<Call> calls;
    std::optional<std::int64_t> failingSource;
    std::optional<std::int64_t> unsupportedSource;
    std::vector<std::string> buildLocalHighresIfPossible(const std::vector<LocalHighresRequest>& requests,
                                                         std::optional<std::int64_t> sourceId,
                                                         const std::string& atSourcePath) const override {
        // Recorded before the checks below, so a call that throws or builds nothing is counted
        // too.
        calls.push_back({requests, sourceId, atSourcePath});
        if (sourceId == failingSource)
            throw std::runtime_error("catalog busy");
        if (sourceId == unsupportedSource)
            return {};
        std::vector<std::string> built;
        // The second half of a request is the representation's uuid, which the processing service
        // sets on each request, so the dereference holds.
        for (const auto& request : requests)
            built.push_back(*request.second);
        return built;
    }
    // Only the first source's path is accepted, which makes A1 buildable and B1 not.
    bool canBuildLocalHighres(const std::string& atSourcePath) const override { return atSourcePath == "/d/SRC-1"; }
};

} // namespace

TEST_F(Databases, LocalCopiesAreBuiltSourceBySource) {
    for (auto uuid : {"A1", "A2", "A3"})
        add(uuid, 1);
    for (auto uuid : {"B1", "B2"})
        add(uuid, 2);
    auto highRes = std::make_shared<RecordingHighResService>();
    HighresProcessingService service(repository, highRes);

    // No uuids means no groups, so the high-res service must not be called at all.
    EXPECT_TRUE(service.buildLocalHighresIfPossible({}).empty());
    EXPECT_TRUE(highRes->calls.empty());

    // The sources are interleaved on purpose: six uuids, five of them known, must become just two
    // calls, one per source.
    auto built = service.buildLocalHighresIfPossible({"A1", "B1", "A2", "B2", "A3", "nothing"});
    std::sort(built.begin(), built.end());
    EXPECT_EQ(built, (std::vector<std::string>{"A1", "A2", "A3", "B1", "B2"}));
    ASSERT_EQ(highRes->calls.size(), 2u);
    // Each path is checked against the call's own source id, so the test doesn't depend on which
    // source comes first.
    for (const auto& call : highRes->calls)
        EXPECT_EQ(call.path, call.sourceId == 1 ? "/d/SRC-1" : "/d/SRC-2");

    highRes->calls.clear();
    // Building nothing for one source isn't an error: source 1 returns an empty list and B1 from
    // source 2 is still reported.
    highRes->unsupportedSource = 1;
    built = service.buildLocalHighresIfPossible({"A1", "B1"});
    EXPECT_EQ(built, (std::vector<std::string>{"B1"}));

    highRes->unsupportedSource.reset();
    // Groups run in ascending source id, so A1 is already built when source 2 throws, and the
    // result must be empty all the same.
    highRes->failingSource = 2;
    EXPECT_TRUE(service.buildLocalHighresIfPossible({"A1", "B1"}).empty());

    EXPECT_TRUE(service.canBuildLocalHighres("A1"));
    EXPECT_FALSE(service.canBuildLocalHighres("B1"));
    // Here the repository finds no source, so the answer is false before any path is compared.
    EXPECT_FALSE(service.canBuildLocalHighres("nothing"));
}

// MARK: Module

TEST_F(Databases, TheModuleNeedsBothDatabases) {
    auto modules = Platform::Container::create();
    auto& container = modules;
    auto module = std::make_shared<MediaProcessingModule>(container, Platform::ObjectScope::container());
    // Only the app database is registered at this point, so the first attempt must throw.
    container->registerFactory<CorePersistence::GRDBConnection>(Persistence::ConnectionName::app,
                                                                [this] { return appConnection; });
    try {
        module->registerDependencies();
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const MediaProcessingModule::Errors& error) {
        EXPECT_EQ(error.code(), MediaProcessingModule::Errors::Code::noDatabaseConnection);
    }
    // The failed attempt must leave no repository registration behind.
    EXPECT_FALSE(container->resolveOptional<HighResRepresentationRepository>());

    container->registerFactory<CorePersistence::GRDBConnection>(Persistence::ConnectionName::userData,
                                                                [this] { return ProcessingDatabases::userData; });
    // The processing service's factory resolves this one, so it has to be present before the
    // service is resolved below.
    container->registerFactory<MediaIO::HighResService>([] { return std::make_shared<RecordingHighResService>(); });
    module->registerDependencies();
    auto first = container->resolve<HighResRepresentationRepository>();
    EXPECT_EQ(container->resolve<HighResRepresentationRepository>(), first);
    auto a = container->resolve<HighresProcessingService>();
    auto b = container->resolve<HighresProcessingService>();
    // Two separate services, yet both hold the one shared repository.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->highResRepresentationRepository, b->highResRepresentationRepository);
}

// MARK: Metadata aggregate

TEST_F(Databases, TheMetadataAggregateHoldsTheRepresentationsRecordsAndReferencedKeywords) {
    auto id = add("R1");
    writeApp([&](Database& db) {
        // Both keywords are linked to the representation below, but only "used" has isReferenced
        // set, so the aggregate must hold that one alone.
        db.execute("INSERT INTO keyword (id, externalId, name, sourceId, isReferenced, type) VALUES (5, 'K', 'used', 1, 1, 0), "
                   "(6, 'K2', 'unused', 1, 0, 0)");
        db.execute("INSERT INTO face (id, externalId, name, sourceId) VALUES (9, 'F', 'Ann', 1)");
        db.execute("INSERT INTO representationKeyword VALUES (?, 5), (?, 6)", arguments(id, id));
        db.execute("INSERT INTO representationFace (representationId, faceId, box, confidence, rotation) VALUES (?, 9, "
                   "'0.1000:0.1000:0.1000:0.1000', 0.5, 0)",
                   arguments(id));
    });
    // An absent id and an id without a row both give no aggregate, not an error.
    EXPECT_FALSE(repository->getRepresentationMetadataAggregate(std::nullopt));
    EXPECT_FALSE(repository->getRepresentationMetadataAggregate(999));
    auto aggregate = repository->getRepresentationMetadataAggregate(id);
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(aggregate->representation.internalUuid, "R1");
    ASSERT_TRUE(aggregate->master);
    EXPECT_EQ(aggregate->master->masterPath, "R1.jpg");
    ASSERT_TRUE(aggregate->masterPathDetails);
    // The path details hold the master's own path; the "Photos" folder of its location isn't part
    // of it.
    EXPECT_EQ(aggregate->masterPathDetails->relativePath, "R1.jpg");
    ASSERT_TRUE(aggregate->sourceMinimum);
    EXPECT_EQ(aggregate->sourceMinimum->sourceUUID, "SRC-1");
    ASSERT_EQ(aggregate->keywords.size(), 1u);
    EXPECT_EQ(aggregate->keywords[0].name, "used");
    ASSERT_EQ(aggregate->faces.size(), 1u);
    EXPECT_FALSE(aggregate->annotation);
    EXPECT_FALSE(aggregate->metadataDetails) << "no metadata row";

    // With no linked keywords or faces the aggregate still exists and its lists are empty.
    auto plain = repository->getRepresentationMetadataAggregate(add("PLAIN"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->keywords.empty());
    EXPECT_TRUE(plain->faces.empty());

    // The assignment runs to_json and the get below runs from_json, so these checks cover both
    // directions. The unset annotation must leave no key, while the keyword list is written
    // whatever it holds.
    Platform::JSON j = *aggregate;
    EXPECT_FALSE(j.contains("annotation"));
    EXPECT_TRUE(j.contains("keywords"));
    auto back = j.get<RepresentationMetadataAggregate>();
    EXPECT_EQ(back.representation.internalUuid, "R1");
    EXPECT_EQ(back.keywords.size(), 1u);
    EXPECT_EQ(back.sourceMinimum, aggregate->sourceMinimum);
}

TEST_F(Databases, UserAnnotationsOfARepresentation) {
    ProcessingDatabases::userData->dbPool().write([](Database& db) {
        // The annotation, keyword and match all belong to "R1"; the match is what ties the keyword
        // "Sea" to the representation.
        Persistence::Annotation annotation("R1", "E1", "S1", std::string("v"), std::string("Title"), std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, 4, false, 0, -1, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt);
        annotation.timeStamp = Platform::now();
        CorePersistence::insert(db, annotation);
        Persistence::UserKeyword keyword;
        keyword.internalUuid = "KW1";
        keyword.name = "Sea";
        CorePersistence::insert(db, keyword);
        Persistence::UserKeywordMatch match;
        match.keywordUuid = "KW1";
        match.representationInternalUuid = "R1";
        match.status = Persistence::UserKeywordMatch::Status::Include;
        match.sourceInternalUuid = "S1";
        match.timeStamp = Platform::now();
        CorePersistence::insert(db, match);
        db.execute("INSERT INTO faceIdentification VALUES (1, 'P', 'Ann', NULL)");
        db.execute("INSERT INTO faceMatch VALUES (7, 'F', 1, 'R1', 'S', NULL, 'AdditionnalFace')");
        // The doubled quote is SQL for a single one, so this match belongs to the uuid R1'quoted,
        // which the face read below asks for.
        db.execute("INSERT INTO faceMatch VALUES (8, 'G', 1, 'R1''quoted', 'S', NULL, 'AdditionnalFace')");
    });
    auto annotation = repository->getAnnotation("R1");
    ASSERT_TRUE(annotation);
    EXPECT_EQ(annotation->title, "Title");
    auto keywords = repository->getKeywordAnnotations("R1");
    ASSERT_EQ(keywords.size(), 1u);
    EXPECT_EQ(keywords.begin()->keyword.name, "Sea");
    // The two uuids with matches come last, behind 40000 that have none, so the result is complete
    // only if the final statement's rows are collected too. The quote in the second must also
    // reach the database intact.
    std::vector<std::string> uuids(40000, "nobody");
    uuids.push_back("R1");
    uuids.push_back("R1'quoted");
    EXPECT_EQ(repository->getFaceAnnotations(uuids).size(), 2u) << "several statements in one read";
}
