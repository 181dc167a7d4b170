#include <gtest/gtest.h>

#include <unordered_set>

#include "CorePersistence/Database/Database.h"
#include "CorePersistence/DuckDB/DuckDB.h"
#include "CorePersistence/DuckDB/DuckDBRows.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/Cache/CacheRows.h"
#include "Persistence/Models/Cache/NameCaches.h"
#include "Persistence/Models/Cache/QlAnnotation.h"
#include "Persistence/Models/Cache/QlEXIF.h"
#include "Persistence/Models/Cache/QlIPTC.h"
#include "Persistence/Models/Cache/RepresentationItemCacheWide.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "Persistence/Models/UserData/Face/FaceRecords.h"
#include "Persistence/Models/UserData/Keyword/UserKeyword.h"
#include "UserDataRecordsSupport.h"

using namespace Persistence;
namespace DuckDB = CorePersistence::DuckDB;
using CorePersistence::DatabaseValue;
using CorePersistence::Row;

namespace {

// An analytic store the test fills, with the cache tables created.
struct Store {
    PersistenceTests::TempDir dir;
    std::shared_ptr<DuckDB::Database> database =
        std::make_shared<DuckDB::Database>(dir.path() / "cache.duckdb");
    DuckDB::Connection connection{database};

    Store() {
        connection.execute(RepresentationItemCacheWide::createTableSQL());
        connection.execute(Ql_EXIF::createTableSQL());
        connection.execute(Ql_IPTC::createTableSQL());
        connection.execute(Ql_fileSystemFolder::createTableSQL());
    }
    template <typename T> void insert(const T& record, const std::string& table = T::databaseTableName) {
        DuckDB::insert(connection, table, CorePersistence::encodeRecord(record));
    }
    std::vector<Row> rows(const std::string& sql, const std::vector<DuckDB::Value>& parameters = {}) {
        return DuckDB::rows(connection.execute(sql, parameters));
    }
};

RepresentationItemCacheWide wide(std::int64_t id, std::int64_t instantId) {
    RepresentationItemCacheWide w(id, "U" + std::to_string(id));
    w.instantId = instantId;
    return w;
}

TEST(SearchCacheWide, EveryFieldRoundTripsThroughTheStoreByPosition) {
    Store store;
    RepresentationItemCacheWide w(12, "R12");
    w.colorTag = 3;
    w.flagStatus = -1;
    w.rating = 5;
    w.favorite = true;
    w.sourceId = 2;
    w.sourceType = 4;
    w.masterVolumeUUID = "V";
    w.representationType = 1;
    w.imageFormat = 7;
    w.videoFormat = 9;
    w.videoDuration = 12.5;
    w.fileSize = 123456789012;
    w.iso = "400";
    w.focalLength = 35;
    w.exposureValue = 0.004;
    w.aperture = 2.8;
    w.exposureTime = "1/250";
    w.masterVolumeName = "Disk";
    w.keywordIds = IdList::make({3, 7});
    w.collectionIds = IdList::make({12});
    w.captureDate = Platform::dateFromDatabaseString("2023-07-14 10:11:12.345");
    w.masterId = 40;
    w.instantId = -1;
    w.masterPath = "/media/disk/Photos/a.jpg";
    w.referenced = false;
    w.likesCount = 0;
    w.commentsCount = 0;
    w.lastEditedDate = Platform::dateFromDatabaseString("2023-07-15 00:00:00");
    w.editOrigin = EditOriginSoftware::Nitro;
    w.editingSoftware = "Nitro";
    w.adjustmentStatus = 4294967295u;
    w.isTrashed = true;
    w.fsFolderId = 8;
    w.originalName = "a.jpg";
    w.mediaType = "Image";
    store.insert(w);
    auto rows = store.rows("SELECT " + RepresentationItemCacheWide::databaseSelection() +
                           " FROM Qo_RepresentationItemCacheWide");
    ASSERT_EQ(rows.size(), 1u);
    auto read = RepresentationItemCacheWide::decode(rows[0]);
    EXPECT_EQ(CorePersistence::encodeRecord(read), CorePersistence::encodeRecord(w));
    // The three columns the store fills itself keep their defaults.
    auto defaults = store.rows("SELECT zelmoState, zelmoCount, thumbnailComputationStatus FROM "
                               "Qo_RepresentationItemCacheWide");
    EXPECT_EQ(defaults[0].get<std::int64_t>(std::size_t(0)), 0);
    EXPECT_TRUE(defaults[0].value(std::size_t(2)).isNull());
}

TEST(SearchCacheWide, RowsThatAreNotOfTheRecordAreRefused) {
    Store store;
    store.insert(wide(1, -1));
    const std::string select =
        "SELECT " + RepresentationItemCacheWide::databaseSelection() + " FROM Qo_RepresentationItemCacheWide";
    auto good = store.rows(select);
    auto read = RepresentationItemCacheWide::decode(good[0]);
    EXPECT_FALSE(read.editOrigin);
    EXPECT_FALSE(read.adjustmentStatus);
    EXPECT_FALSE(read.isTrashed);
    struct Case {
        const char* name;
        const char* update;
    };
    const Case cases[] = {
        {"edit origin out of range", "UPDATE Qo_RepresentationItemCacheWide SET editOrigin = 7"},
        {"negative adjustment status", "UPDATE Qo_RepresentationItemCacheWide SET adjustmentStatus = -1"},
        {"adjustment status beyond 32 bits",
         "UPDATE Qo_RepresentationItemCacheWide SET adjustmentStatus = 4294967296"},
        {"an image format name", "UPDATE Qo_RepresentationItemCacheWide SET imageFormat = 'JPEG'"},
    };
    for (const auto& c : cases) {
        Store fresh;
        fresh.insert(wide(1, -1));
        fresh.connection.execute(c.update);
        EXPECT_THROW(RepresentationItemCacheWide::decode(fresh.rows(select)[0]),
                     CorePersistence::RowDecodingError)
            << c.name;
    }
    auto narrow = store.rows("SELECT id, internalUuid FROM Qo_RepresentationItemCacheWide");
    EXPECT_THROW(RepresentationItemCacheWide::decode(narrow[0]), CorePersistence::RowDecodingError);
    EXPECT_FALSE(representationColumnIndexWide(38));
    EXPECT_EQ(representationColumnIndexWide(33), RepresentationColumnIndexWide::videoFormat);
}

TEST(SearchCacheWide, IdListMembershipAndInstantGrouping) {
    Store store;
    auto a = wide(1, -1), b = wide(2, 50), c = wide(3, 50), d = wide(4, -1);
    a.collectionIds = IdList::make({3, 7});
    b.collectionIds = std::string("|3|||7|");
    c.collectionIds = IdList::make({37});
    d.collectionIds = IdList::make({});
    for (const auto& w : {a, b, c, d})
        store.insert(w);
    EXPECT_EQ(IdList::make({12}), "|12|");
    EXPECT_FALSE(d.collectionIds);
    auto members = [&](std::int64_t id) {
        std::vector<std::int64_t> out;
        for (const auto& row :
             store.rows("SELECT id FROM Qo_RepresentationItemCacheWide WHERE collectionIds LIKE ? "
                        "ORDER BY id",
                        {IdList::likePattern(id)}))
            out.push_back(row.get<std::int64_t>(std::size_t(0)));
        return out;
    };
    EXPECT_EQ(members(3), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(members(7), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(members(37), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(IdList::ids(b.collectionIds), (std::vector<std::int64_t>{3, 7}));
    EXPECT_TRUE(IdList::contains(a.collectionIds, 7));
    EXPECT_FALSE(IdList::contains(c.collectionIds, 3));

    auto groups = store.rows(std::string("SELECT ") + RepresentationItemCacheWide::instantGroupingKeySQL() +
                             " AS k, count(*) FROM Qo_RepresentationItemCacheWide GROUP BY k ORDER BY k");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].get<std::string>(std::size_t(0)), "50");
    EXPECT_EQ(groups[0].get<std::int64_t>(std::size_t(1)), 2);
    EXPECT_EQ(groups[1].get<std::string>(std::size_t(0)), "I1");
    EXPECT_EQ(groups[2].get<std::string>(std::size_t(0)), "I4");
    EXPECT_EQ(RepresentationItemCacheWide::instantGroupingKey(4, -1), "I4");
    EXPECT_EQ(RepresentationItemCacheWide::instantGroupingKey(4, 50), "50");
}

TEST(SearchCacheWide, UpgradeAddsTheCompanionColumnsToAnOlderTable) {
    Store store;
    store.connection.execute("ALTER TABLE Qo_RepresentationItemCacheWide DROP COLUMN zelmoState");
    store.connection.execute("ALTER TABLE Qo_RepresentationItemCacheWide DROP COLUMN zelmoCount");
    store.insert(wide(1, -1));
    store.connection.execute(RepresentationItemCacheWide::upgradeTableSQL());
    store.connection.execute(RepresentationItemCacheWide::upgradeTableSQL());
    auto row = store.rows("SELECT zelmoState, zelmoCount FROM Qo_RepresentationItemCacheWide");
    EXPECT_EQ(row[0].get<std::int64_t>(std::size_t(1)), 0);
}

TEST(SearchCacheExifAndIptc, FreshRowsWriteTheIdAndNullsAndReadOnlyTheId) {
    Store store;
    Ql_EXIF exif(5);
    store.insert(exif);
    Ql_EXIF full(6);
    full.isoValue = 100;
    full.isoStringValue = "100";
    full.flashFired = true;
    full.captureDate = Platform::dateFromDatabaseString("2020-02-02 02:02:02");
    store.insert(full);
    auto rows = store.rows("SELECT " + Ql_EXIF::databaseSelection() + " FROM Qo_EXIF ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 1; i < rows[0].count(); ++i)
        EXPECT_TRUE(rows[0].value(i).isNull()) << i;
    auto idOnly = Ql_EXIF::decode(rows[1]);
    EXPECT_EQ(idOnly.id, 6);
    EXPECT_FALSE(idOnly.isoValue);
    auto all = Ql_EXIF::decodeAll(rows[1]);
    EXPECT_EQ(all.isoStringValue, "100");
    EXPECT_EQ(all.flashFired, true);
    EXPECT_EQ(all.captureDate, full.captureDate);
    EXPECT_FALSE(exifColumnIndex(39));
    EXPECT_FALSE(exifColumnIndex(-1));
    EXPECT_EQ(exifColumnIndex(38), ExifColumnIndex::flashCode);
    EXPECT_THROW(Ql_EXIF::decode(Row()), CorePersistence::RowDecodingError);
    // Four further columns belong to the store's bulk fill.
    EXPECT_EQ(store.rows("SELECT * FROM Qo_EXIF")[0].count(), 43u);

    Ql_IPTC iptc(5);
    iptc.iptc_image_dateCreated = Platform::dateFromDatabaseString("2001-01-01");
    iptc.versionName = "v2";
    store.insert(iptc);
    auto iptcRows = store.rows("SELECT " + Ql_IPTC::databaseSelection() + " FROM Qo_IPTC");
    ASSERT_EQ(iptcRows[0].count(), 47u);
    EXPECT_EQ(Ql_IPTC::decode(iptcRows[0]).id, 5);
    EXPECT_FALSE(Ql_IPTC::decode(iptcRows[0]).versionName);
    EXPECT_EQ(Ql_IPTC::decodeAll(iptcRows[0]).iptc_image_dateCreated, iptc.iptc_image_dateCreated);
    EXPECT_EQ(iptcColumnIndex(46), IptcColumnIndex::versionName);
    EXPECT_EQ(iptcColumnIndex(29), IptcColumnIndex::iptc_image_dateCreated);
    EXPECT_FALSE(iptcColumnIndex(47));
    // The store's own statements write the names in capitals.
    EXPECT_EQ(store.rows("SELECT count(*) FROM QO_IPTC")[0].get<std::int64_t>(std::size_t(0)), 1);
    EXPECT_THROW(store.insert(Ql_IPTC(5)), DuckDB::DatabaseError);
}

TEST(SearchCacheRows, FoldersItemRowsAndVersion) {
    Store store;
    store.insert(Ql_fileSystemFolder{1, "Root", std::nullopt, 3});
    store.insert(Ql_fileSystemFolder{2, "Child", 1, 3});
    auto folders = store.rows("SELECT * FROM qo_filesystemfolder ORDER BY id");
    ASSERT_EQ(folders.size(), 2u);
    auto root = CorePersistence::decodeRecord<Ql_fileSystemFolder>(folders[0]);
    EXPECT_EQ(root, (Ql_fileSystemFolder{1, "Root", std::nullopt, 3}));
    EXPECT_THROW(store.connection.execute("INSERT INTO QO_fileSystemFolder (id) VALUES (3)"),
                 DuckDB::DatabaseError);
    Row unnamed{{"id", CorePersistence::toDatabaseValue(std::int64_t(3))}};
    EXPECT_THROW(CorePersistence::decodeRecord<Ql_fileSystemFolder>(unnamed),
                 CorePersistence::RowDecodingError);

    store.connection.execute(
        "CREATE TABLE Qo_RepresentationItemCache (id BIGINT PRIMARY KEY, internalUuid TEXT NOT "
        "NULL, masterId BIGINT, instantId BIGINT, sourceId BIGINT, keywordIds TEXT, faceIds TEXT, "
        "collectionIds TEXT, width DOUBLE, height DOUBLE, thumbnailComputationStatus BIGINT)");
    Ql_RepresentationItemCache item(9, "R9");
    item.width = 6000;
    item.keywordIds = IdList::make({1});
    item.thumbnailComputationStatus = ThumbnailComputationStatusSet{
        ThumbnailComputationStatuses::noError, ThumbnailComputationStatuses::tinyIsPresent};
    store.insert(item);
    const std::string select =
        "SELECT " + Ql_RepresentationItemCache::databaseSelection() + " FROM Qo_RepresentationItemCache";
    auto read = Ql_RepresentationItemCache::decode(store.rows(select)[0]);
    EXPECT_EQ(read.width, 6000);
    EXPECT_FALSE(read.keywordIds);
    EXPECT_EQ(read.thumbnailComputationStatus, item.thumbnailComputationStatus);
    struct Case {
        std::optional<std::int64_t> word;
        std::optional<ThumbnailComputationStatusSet> expected;
    };
    const Case cases[] = {
        {0, ThumbnailComputationStatusSet{}},
        {(1ll << 0) | (1ll << 22),
         ThumbnailComputationStatusSet{ThumbnailComputationStatuses::noError,
                                       ThumbnailComputationStatuses::tinyIsPresent}},
        {1ll << 40, ThumbnailComputationStatusSet{}},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        store.connection.execute("UPDATE Qo_RepresentationItemCache SET thumbnailComputationStatus = " +
                                 (c.word ? std::to_string(*c.word) : std::string("NULL")));
        EXPECT_EQ(Ql_RepresentationItemCache::decode(store.rows(select)[0]).thumbnailComputationStatus,
                  c.expected);
    }
    store.connection.execute("UPDATE Qo_RepresentationItemCache SET thumbnailComputationStatus = -4");
    EXPECT_THROW(Ql_RepresentationItemCache::decode(store.rows(select)[0]),
                 CorePersistence::RowDecodingError);
    EXPECT_FALSE(representationColumnIndex(11));
    EXPECT_EQ(representationColumnIndex(8), RepresentationColumnIndex::collectionIds);

    store.connection.execute("CREATE TABLE QlVersion (id BIGINT, version UBIGINT)");
    store.insert(QlVersion{1, 42});
    auto version = CorePersistence::decodeRecord<QlVersion>(store.rows("SELECT * FROM QlVersion")[0]);
    EXPECT_EQ(version.version, 42u);
}

// The user-data and catalog databases attached the way the store does it.
struct AttachedStore : Store {
    PersistenceTests::UserDataDatabase userData;
    std::filesystem::path catalog = dir.path() / "Quillo.sqlite";

    AttachedStore() {
        auto app = CorePersistence::Database::open(catalog.string(), CorePersistence::Configuration());
        app->execute("CREATE TABLE face (id INTEGER PRIMARY KEY, fullName TEXT);"
                     "CREATE TABLE representationFace (representationId INTEGER, faceId INTEGER);"
                     "CREATE TABLE keyword (id INTEGER PRIMARY KEY, name TEXT);"
                     "CREATE TABLE representationKeyword (representationId INTEGER, keywordId INTEGER);");
        connection.registerSQLiteQuery(
            {{"Quillo", catalog}, {"QuilloUserData", userData.connection->dbPool().path()}});
        for (const char* alias : {"Quillo", "QuilloUserData"})
            connection.attachSQLite(alias);
        // The place database is one of the store's own.
        connection.execute("ATTACH ':memory:' AS geocity");
        connection.execute(
            "CREATE TABLE geocity.everything (id BIGINT PRIMARY KEY, name TEXT, admin1_name TEXT, "
            "country_name TEXT)");
        connection.execute(
            "INSERT INTO geocity.everything VALUES (77, 'Lyon', 'Auvergne-Rhône-Alpes', 'France')");
        connection.execute(Ql_Annotation::createViewSQL());
        connection.execute(FaceCache::createViewSQL());
        connection.execute(KeywordCache::createViewSQL());
        connection.execute(KeywordCache::createUserKeywordViewSQL());
        connection.execute(GeoCodeCache::createViewSQL());
    }
    void catalogSQL(const std::string& sql) {
        CorePersistence::Database::open(catalog.string(), CorePersistence::Configuration())->execute(sql);
    }
};

TEST(SearchCacheViews, AnnotationViewRowsReadAsCacheAnnotations) {
    AttachedStore store;
    store.insert(wide(1, -1));
    store.insert(wide(2, -1));
    Annotation shown("U1", "E", "S", std::nullopt, std::string("Title"), {}, {}, {}, {}, 3, true, 0, 1, {},
                     {}, {}, {}, std::string("Lyon"), {}, std::string("France"));
    shown.timeStamp = Platform::dateFromDatabaseString("2024-05-06 07:08:09.010").value();
    Annotation unlisted("U9", "E", "S", {}, {}, {}, {}, {}, {}, {}, false, {}, {}, {}, {}, {}, {}, {}, {},
                        {});
    store.userData.pool().write([&](CorePersistence::Database& db) {
        CorePersistence::insert(db, shown);
        CorePersistence::insert(db, unlisted);
    });
    auto rows = store.rows("SELECT " + Ql_Annotation::databaseSelection() + " FROM annotation");
    ASSERT_EQ(rows.size(), 1u);
    auto a = Ql_Annotation::decode(rows[0]);
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.internalUUID, "U1");
    EXPECT_EQ(a.timeStamp, shown.timeStamp);
    EXPECT_EQ(a.favorite, true);
    EXPECT_EQ(a.colorTag, 0);
    EXPECT_EQ(a.cityName, "Lyon");
    // The view's own column order reads the same.
    EXPECT_EQ(Ql_Annotation::decode(store.rows("SELECT * FROM annotation")[0]).title, "Title");
    // Reading is by position: another order gives other values or fails.
    EXPECT_ANY_THROW(Ql_Annotation::decode(store.rows("SELECT title, id, * FROM annotation")[0]));

    Ql_Annotation built(shown, 1);
    EXPECT_EQ(built.title, "Title");
    EXPECT_NE(built.timeStamp, shown.timeStamp);
    Ql_Annotation noId(shown, std::nullopt);
    EXPECT_TRUE(CorePersistence::encodeRecord(noId)[0].second.isNull());
}

TEST(SearchCacheViews, FacesAndKeywordsMergeCatalogAndUserValues) {
    AttachedStore store;
    store.insert(wide(1, -1));
    store.insert(wide(2, -1));
    store.catalogSQL("INSERT INTO face VALUES (10, 'Ann');"
                     "INSERT INTO representationFace VALUES (1, 10);"
                     "INSERT INTO keyword VALUES (20, 'Sea');"
                     "INSERT INTO representationKeyword VALUES (1, 20);");
    FaceIdentification ann{std::nullopt, "P", std::string("Ann"), std::nullopt};
    UserKeyword boat(std::nullopt, std::string("K1"), "Boat", std::nullopt, std::string(""));
    UserKeyword sky(std::nullopt, std::string("K2"), "Sky", std::nullopt, std::string("Blue sky"));
    UserKeyword refused(std::nullopt, std::string("K3"), "Rain", std::nullopt, std::nullopt);
    store.userData.pool().write([&](CorePersistence::Database& db) {
        CorePersistence::insert(db, ann);
        FaceMatch match{std::nullopt, std::string("U1"), std::string("F1"),
                        ann.id,       std::string("S"),  FaceMatch::FaceType::DetectedFace,
                        std::nullopt};
        CorePersistence::insert(db, match);
        for (auto* k : {&boat, &sky, &refused})
            CorePersistence::insert(db, *k);
        using S = UserKeywordMatch::Status;
        for (auto [k, s] : {std::pair{&boat, S::Include}, {&sky, S::Include}, {&refused, S::Exclude}}) {
            UserKeywordMatch m(std::string("U2"), std::string("S"), k->internalUuid, s);
            CorePersistence::insert(db, m);
        }
    });
    auto faces = CorePersistence::DuckDB::rows(store.connection.query("SELECT * FROM face"));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(CorePersistence::decodeRecord<FaceCache>(faces[0]), (FaceCache{"Ann", 1}));

    std::unordered_set<KeywordCache> keywords;
    for (const auto& row : store.rows("SELECT * FROM keyword"))
        keywords.insert(CorePersistence::decodeRecord<KeywordCache>(row));
    EXPECT_EQ(keywords, (std::unordered_set<KeywordCache>{{"Sea", 1}, {"Boat", 2}, {"Sky", 2}}));
    std::unordered_set<KeywordCache> userKeywords;
    for (const auto& row : store.rows("SELECT * FROM userKeyword"))
        userKeywords.insert(CorePersistence::decodeRecord<KeywordCache>(row));
    EXPECT_EQ(userKeywords, (std::unordered_set<KeywordCache>{{"Boat", 2}, {"Blue sky", 2}}));
}

TEST(SearchCacheViews, PlacesOfExifRowsWithAKnownPlace) {
    AttachedStore store;
    Ql_EXIF placed(1), unplaced(2), unknown(3);
    store.insert(placed);
    store.insert(unplaced);
    store.insert(unknown);
    store.connection.execute("UPDATE Qo_EXIF SET geoCodeId = 77 WHERE id = 1");
    store.connection.execute("UPDATE Qo_EXIF SET geoCodeId = 78 WHERE id = 3");
    auto rows = store.rows("SELECT * FROM geocodeCache");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get<std::int64_t>("representationId"), 1);
    EXPECT_EQ(rows[0].get<std::string>("cityName"), "Lyon");
    EXPECT_EQ(rows[0].get<std::string>("adminName"), "Auvergne-Rhône-Alpes");
}

TEST(NameCaches, EqualityHashAndTheTableOfTheClass) {
    EXPECT_EQ((FaceCache{"Ann", std::nullopt}), (FaceCache{"Ann", std::nullopt}));
    EXPECT_NE((FaceCache{"Ann", 1}), (FaceCache{"Ann", std::nullopt}));
    EXPECT_EQ((FaceCache{"Ann", 1}).hash(), (FaceCache{"Ann", 1}).hash());
    std::unique_ptr<GeoCodeCache> place =
        std::make_unique<VirtualGeoCodeCache>(1, 2, "Lyon", std::nullopt, "France");
    EXPECT_EQ(place->databaseTableName(), "virtualGeoCodeCache");
    EXPECT_EQ(GeoCodeCache().databaseTableName(), "geoCodeCache");
    Platform::JSON j = *place;
    EXPECT_FALSE(j.contains("adminName"));
    EXPECT_EQ(j.get<GeoCodeCache>().name, "Lyon");
    EXPECT_TRUE(place->encoded()[3].second.isNull());
}

} // namespace
