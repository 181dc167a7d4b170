#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/UserData/Album/Album.h"
#include "Persistence/Repositories/AlbumRecordsRepository.h"
#include "UserDataRecordsSupport.h"

using namespace Persistence;
using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::Row;

namespace {

Album albumNamed(std::string name, std::optional<std::int64_t> id, std::optional<std::int64_t> parent = {},
                 RecordStatus status = RecordStatus::active) {
    Album a(std::move(name));
    a.id = id;
    a.parent = parent;
    a.status = status;
    return a;
}

TEST(Album, NewAlbumDefaults) {
    Album a("Trip"), b("Trip");
    EXPECT_FALSE(a.id);
    EXPECT_EQ(a.albumType, AlbumType::User);
    EXPECT_EQ(a.status, RecordStatus::active);
    EXPECT_EQ(a.order, 0);
    EXPECT_EQ(a.isDemo, false);
    EXPECT_EQ(a.internalUuid.size(), 36u);
    EXPECT_NE(a.internalUuid, b.internalUuid);
    EXPECT_TRUE(a.isUserAlbum());
    a.albumType.reset();
    EXPECT_FALSE(a.isUserAlbum() || a.isSmartAlbum() || a.isFolder());
}

TEST(Album, EqualityIgnoresIdentityTypeAndMillisecondsButNotOrder) {
    Album a = albumNamed("A", 3);
    Album b = a;
    b.internalUuid = "other";
    b.albumType = AlbumType::Folder;
    b.smartQuery = SmartAlbumContent();
    b.parent = 9;
    b.count = 4;
    b.isDemo = true;
    b.createdDate = std::chrono::floor<std::chrono::seconds>(a.createdDate) + std::chrono::milliseconds(999);
    a.createdDate = std::chrono::floor<std::chrono::seconds>(a.createdDate) + std::chrono::milliseconds(1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.order = 1;
    EXPECT_NE(a, b);
}

TEST(Album, DuplicateKeepsTypeRulesAndPlace) {
    Album folderChild = albumNamed("Sea", 5, 2, RecordStatus::synchronized);
    folderChild.order = 7;
    folderChild.albumType = AlbumType::Smart;
    folderChild.smartQuery = SmartAlbumContent();
    folderChild.isDemo = true;
    folderChild.count = 12;
    Album copy = folderChild.duplicated();
    EXPECT_FALSE(copy.id);
    EXPECT_NE(copy.internalUuid, folderChild.internalUuid);
    EXPECT_EQ(copy.name, "Sea copy");
    EXPECT_EQ(copy.albumType, AlbumType::Smart);
    EXPECT_TRUE(copy.smartQuery);
    EXPECT_EQ(copy.parent, 2);
    EXPECT_EQ(copy.order, 7);
    EXPECT_EQ(copy.status, RecordStatus::synchronized);
    EXPECT_EQ(copy.isDemo, false);
    EXPECT_FALSE(copy.count);
}

TEST(Album, HasSiblingTable) {
    std::vector<Album> albums{albumNamed("Holidays", 1, 3), albumNamed("Gone", 2, 3, RecordStatus::deleted),
                              albumNamed("Pending", 4, 3, RecordStatus::unsynchronized),
                              albumNamed("Élan", 5, 3, RecordStatus::synchronized),
                              albumNamed("Elsewhere", 6, 8)};
    struct Case {
        std::string name;
        std::optional<std::int64_t> parent, excluding;
        bool expected;
    };
    const Case cases[] = {
        {"   ", 3, {}, false},     {"  hOLIDAYS \n", 3, {}, true}, {"Gone", 3, {}, false},
        {"pending", 3, {}, false}, {"ÉLAN", 3, {}, true},          {"Holidays", 8, {}, false},
        {"Holidays", 3, 1, false}, {"Elsewhere", 8, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasSibling(albums, c.name, c.parent, c.excluding), c.expected) << c.name;
    // An album without id is passed over when no id is left out.
    std::vector<Album> unsaved{albumNamed("New", std::nullopt)};
    EXPECT_FALSE(hasSibling(unsaved, "New", std::nullopt, std::nullopt));
}

TEST(Album, RowOfAnOlderTableReadsWithDefaults) {
    auto date =
        CorePersistence::toDatabaseValue(Platform::dateFromDatabaseString("2020-01-01 00:00:00").value());
    Row row{{"id", DatabaseValue(DatabaseValue::Storage(std::int64_t(4)))},
            {"name", DatabaseValue(DatabaseValue::Storage(std::string("Old")))},
            {"order", DatabaseValue(DatabaseValue::Storage(std::int64_t(2)))},
            {"status", DatabaseValue(DatabaseValue::Storage(std::int64_t(0)))},
            {"createdDate", date}};
    Album a = Album::decode(row);
    EXPECT_TRUE(a.internalUuidWasGenerated);
    EXPECT_EQ(a.internalUuid.size(), 36u);
    EXPECT_FALSE(a.smartQuery);
    EXPECT_FALSE(a.albumType);
    EXPECT_EQ(a.isDemo, false);
    Row badStatus{{"id", DatabaseValue(DatabaseValue::Storage(std::int64_t(4)))},
                  {"name", DatabaseValue(DatabaseValue::Storage(std::string("Old")))},
                  {"order", DatabaseValue(DatabaseValue::Storage(std::int64_t(2)))},
                  {"status", DatabaseValue(DatabaseValue::Storage(std::int64_t(9)))},
                  {"createdDate", date}};
    EXPECT_THROW(Album::decode(badStatus), CorePersistence::RowDecodingError);
}

TEST(Album, JSONFormLeavesAbsentValuesOutAndChecksCases) {
    Album a = albumNamed("J", 2);
    a.isDemo = true;
    a.albumType = AlbumType::Folder;
    Platform::JSON j = a;
    EXPECT_FALSE(j.contains("parent"));
    EXPECT_EQ(j["albumType"], 2);
    Album back = j.get<Album>();
    EXPECT_EQ(back, a);
    EXPECT_EQ(back.isDemo, true);
    EXPECT_EQ(back.internalUuid, a.internalUuid);
    j["status"] = 7;
    EXPECT_THROW(j.get<Album>(), Platform::DecodingError);
    j["status"] = 0;
    j["albumType"] = 5;
    EXPECT_THROW(j.get<Album>(), Platform::DecodingError);
    j.erase("name");
    EXPECT_ANY_THROW(j.get<Album>());
}

struct AlbumStore : PersistenceTests::UserDataDatabase {
    AlbumRecordsRepository repository{writer()};
};

TEST(AlbumRepository, SavesAndReadsEveryFieldIncludingTheDemoFlagAndRules) {
    AlbumStore store;
    Album smart("Rules");
    smart.albumType = AlbumType::Smart;
    smart.isDemo = true;
    smart.parent = 77;
    smart.smartQuery = SmartAlbumContent(
        {SmartAlbumContent::LineContent(0, InternalLogicRule::any, ExternalLogicRule::or_, true,
                                        SmartAlbumCriteriaCategory::EXIF, "EXIFIso",
                                        SmartAlbumOperator::Between, std::string("100"), std::string("400"))},
        std::nullopt);
    store.repository.save(smart);
    ASSERT_TRUE(smart.id);
    auto read = store.repository.album(*smart.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, smart);
    EXPECT_EQ(read->isDemo, true);
    EXPECT_EQ(read->smartQuery, smart.smartQuery);
    EXPECT_EQ(read->parent, 77);
    // A read followed by a write keeps the flag.
    read->name = "Renamed";
    store.repository.save(*read);
    EXPECT_EQ(store.repository.album(*smart.id)->isDemo, true);
}

TEST(AlbumRepository, ARowWithoutUuidGetsOneStoredOnce) {
    AlbumStore store;
    // The column is NOT NULL in the current schema; an older table allowed it.
    store.pool().writeWithoutTransaction([](Database& db) {
        db.execute("DROP TABLE albumContent");
        db.execute("DROP TABLE album");
        db.execute("CREATE TABLE album (id INTEGER PRIMARY KEY AUTOINCREMENT, internalUuid TEXT, name TEXT "
                   "NOT NULL, "
                   "\"order\" INTEGER DEFAULT 0, status INTEGER DEFAULT 0, createdDate DATE, isDemo BOOLEAN, "
                   "albumType ANY, smartQuery TEXT, parent INTEGER, count INTEGER)");
        db.execute(
            "CREATE TABLE albumContent (albumId INTEGER NOT NULL REFERENCES album(id), "
            "representationInternalUuid TEXT NOT NULL, PRIMARY KEY (representationInternalUuid, albumId) "
            "ON CONFLICT REPLACE)");
        db.execute("INSERT INTO album (id, name, createdDate) VALUES (1, 'Old', '2020-01-01 00:00:00.000')");
    });
    auto first = store.repository.albums();
    auto second = store.repository.albums();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].internalUuid, second[0].internalUuid);
    EXPECT_FALSE(second[0].internalUuidWasGenerated);
    auto stored = store.pool().read([](Database& db) {
        return db.fetchValue<std::string>("SELECT internalUuid FROM album WHERE id = 1");
    });
    EXPECT_EQ(stored, first[0].internalUuid);
}

TEST(AlbumRepository, DeletingAnAlbumRemovesItsContents) {
    AlbumStore store;
    Album a("A"), b("B");
    store.repository.save(a);
    store.repository.save(b);
    store.repository.add({"R1", "R2", "R1"}, *a.id);
    store.repository.add({"R1"}, *b.id);
    EXPECT_EQ(store.repository.contents(*a.id).size(), 2u);
    EXPECT_TRUE(store.repository.deleteAlbum(*a.id));
    EXPECT_FALSE(store.repository.album(*a.id));
    EXPECT_TRUE(store.repository.contents(*a.id).empty());
    auto remaining = store.repository.contents(*b.id);
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0].representationInternalUuid, "R1");
    EXPECT_FALSE(store.repository.deleteAlbum(*a.id));
    auto orphans = store.pool().read(
        [](Database& db) { return db.fetchValue<std::int64_t>("SELECT count(*) FROM albumContent"); });
    EXPECT_EQ(orphans, 1);
}

} // namespace
