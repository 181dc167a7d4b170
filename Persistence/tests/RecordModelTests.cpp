#include <gtest/gtest.h>

#include <unordered_set>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "Persistence/EntityManager/GRDBEntityManager.h"
#include "Persistence/Models/ZelmoAnalysisResult.h"
#include "Persistence/Repositories/AnnotationRecords.h"

using namespace Persistence;
using namespace CorePersistence;

TEST(AnnotationRecordTests, EqualityHashingCodingAndRows) {
    auto date = *Platform::dateFromDatabaseString("2024-01-02 03:04:05.000");
    KeywordAnnotation a{{1, "K", "Sea", 5, "custom"}, UserKeywordMatch::Status::Include, "R", date};
    KeywordAnnotation b{
        {2, "K", "Sea", std::nullopt, std::nullopt}, UserKeywordMatch::Status::Include, "R", date};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    auto back = Platform::JSON(a).get<KeywordAnnotation>();
    EXPECT_EQ(back, a);
    EXPECT_THROW(Platform::JSON({{"keyword", Platform::JSON::object()}}).get<KeywordAnnotation>(),
                 std::exception);

    auto db = Database::open(":memory:", {});
    db->execute("CREATE TABLE faceIdentification (id INTEGER PRIMARY KEY, internalUuid TEXT, name TEXT, "
                "posterUuid TEXT);"
                "CREATE TABLE faceMatch (id INTEGER PRIMARY KEY, faceUuid TEXT, identificationId INTEGER, "
                "representationInternalUuid TEXT, "
                "sourceInternalUuid TEXT, timeStamp DATE, faceType TEXT);"
                "INSERT INTO faceIdentification VALUES (1, 'P', NULL, NULL);"
                "INSERT INTO faceMatch VALUES (7, 'F', 1, 'R', 'S', NULL, 'AdditionnalFace')");
    auto row = db->fetchOne(
        std::string("SELECT") + FaceAnnotation::selectedColumns() +
        "FROM faceIdentification JOIN faceMatch ON faceIdentification.id = faceMatch.identificationId");
    auto face = FaceAnnotation::decode(*row);
    EXPECT_EQ(face.match.faceType, FaceMatch::FaceType::DetectedFace);
    EXPECT_EQ(face.match.id, 7);
    EXPECT_EQ(face.face.internalUuid, "P");
    EXPECT_EQ(Platform::JSON(face).get<FaceAnnotation>(), face);
    db->execute("UPDATE faceIdentification SET internalUuid = NULL");
    auto bad = db->fetchOne(
        std::string("SELECT") + FaceAnnotation::selectedColumns() +
        "FROM faceIdentification JOIN faceMatch ON faceIdentification.id = faceMatch.identificationId");
    EXPECT_THROW(FaceAnnotation::decode(*bad), RowDecodingError);
}

TEST(ZelmoAnalysisResultTests, OrderOfDetectionsMatters) {
    ZelmoDetection d1{"R", "1", "ok", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, false};
    ZelmoDetection d2 = d1;
    d2.detectionId = "2";
    ZelmoAnalysisResult a{{"R", "I", "P", ZelmoPhotoLink::Quality::exact, {}, {}, {}, {}, {}, {}, {}, {}, {},
                           ZelmoPhotoLink::SourceOfTruth::api},
                          {d1, d2}};
    auto b = a;
    std::swap(b.detections[0], b.detections[1]);
    EXPECT_NE(a, b);
    auto empty = a;
    empty.detections.clear();
    EXPECT_NE(a, empty);
    std::unordered_set<ZelmoAnalysisResult> set{a, a, empty};
    EXPECT_EQ(set.size(), 2u);
}

namespace {
struct Item {
    std::optional<std::int64_t> id;
    std::string name;
    static constexpr const char* databaseTableName = "item";
    static auto databaseColumns() { return std::tuple{column("id", &Item::id), column("name", &Item::name)}; }
};
} // namespace

TEST(GRDBEntityManagerTests, NeutralResultsAndAllOrNothingSaves) {
    auto connection = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "mem");
    GRDBEntityManager<Item> missing(connection);
    EXPECT_EQ(missing.count(), 0);
    EXPECT_TRUE(missing.queryAll().empty());
    connection->dbPool().write([](Database& db) {
        db.execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
    });
    GRDBEntityManager<Item> manager(connection);
    EXPECT_TRUE(manager.save(Item{std::nullopt, "a"}).isSuccess());
    EXPECT_FALSE(manager.saveAll({Item{std::nullopt, "b"}, Item{std::nullopt, "a"}, Item{std::nullopt, "c"}})
                     .isSuccess());
    EXPECT_EQ(manager.count(), 1);
    EXPECT_FALSE(manager.query("42"));
    EXPECT_EQ(manager.query("1")->name, "a");
    std::vector<std::string> seen;
    manager.query("SELECT * FROM item WHERE name = ?", arguments("a"),
                  [&](const Item& i) { seen.push_back(i.name); });
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
    EXPECT_THROW(
        manager.query("SELECT * FROM item", {}, [](const Item&) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    manager.deleteAll();
    EXPECT_EQ(manager.count(), 0);
}
