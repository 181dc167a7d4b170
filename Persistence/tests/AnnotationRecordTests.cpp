#include <gtest/gtest.h>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "Persistence/Models/UserData/Annotation/AnnotationRemoval.h"
#include "Persistence/Models/UserData/Panorama/PanoramaAnnotation.h"
#include "UserDataRecordsSupport.h"

using namespace Persistence;
using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::Row;

namespace {

Platform::Date at(const char* text) {
    return Platform::dateFromDatabaseString(text).value();
}

Annotation sample() {
    Annotation a("R1", "E1", "S1", std::string("v"), std::string("Title"), std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, 4, false, 0, -1, std::nullopt, 2.5, 48.1, std::nullopt,
                 std::string("Paris"), std::nullopt, std::string("France"));
    a.timeStamp = at("2024-01-02 03:04:05.678");
    return a;
}

// A row of the given width selected with the record's own order.
Row rowOf(const Annotation& a, std::size_t width) {
    auto values = CorePersistence::encodeRecord(a);
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<DatabaseValue> cells;
    for (std::size_t i = 0; i < width; ++i) {
        names->push_back(values[i].first);
        cells.push_back(values[i].second);
    }
    return Row(names, cells);
}

TEST(Annotation, ReadsByPositionFrom21Or27Columns) {
    Annotation a = sample();
    a.applyCaptureDate({at("2020-06-01 12:00:00"), 7200, std::string("Europe/Paris")}, std::nullopt);
    for (std::size_t width : {21u, 26u}) {
        Annotation read = Annotation::decode(rowOf(a, width));
        EXPECT_EQ(read.title, "Title") << width;
        EXPECT_EQ(read.countryName, "France") << width;
        EXPECT_FALSE(read.captureDate) << width;
        EXPECT_FALSE(read.captureDateOffset) << width;
    }
    Annotation full = Annotation::decode(rowOf(a, 27));
    EXPECT_EQ(full.captureDate, a.captureDate);
    EXPECT_EQ(full.captureDateOffset, 7200);
    EXPECT_EQ(full.captureDateTimeZoneID, "Europe/Paris");
    EXPECT_FALSE(full.originalCaptureDate);
    EXPECT_EQ(full.favorite, false);
    EXPECT_EQ(full.colorTag, 0);
    EXPECT_EQ(full.flagStatus, -1);
    EXPECT_THROW(Annotation::decode(rowOf(a, 20)), CorePersistence::RowDecodingError);
    auto values = CorePersistence::encodeRecord(a);
    values[3].second = DatabaseValue();
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<DatabaseValue> cells;
    for (auto& [n, v] : values) {
        names->push_back(n);
        cells.push_back(v);
    }
    EXPECT_THROW(Annotation::decode(Row(names, cells)), CorePersistence::RowDecodingError);
}

TEST(Annotation, EmptyIgnoringTrashTable) {
    Annotation base("R", "E", "S", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_TRUE(base.isEmptyIgnoringTrash());
    EXPECT_FALSE(base.inTrash());
    auto trashed = base;
    trashed.isTrashed = true;
    EXPECT_TRUE(trashed.isEmptyIgnoringTrash());
    EXPECT_TRUE(trashed.inTrash());
    auto offsetOnly = base;
    offsetOnly.captureDateOffset = 3600;
    EXPECT_TRUE(offsetOnly.isEmptyIgnoringTrash());
    auto originalOnly = base;
    originalOnly.originalCaptureDate = at("2020-01-01");
    EXPECT_TRUE(originalOnly.isEmptyIgnoringTrash());
    auto dated = base;
    dated.captureDate = at("2020-01-01");
    EXPECT_FALSE(dated.isEmptyIgnoringTrash());
    auto unfavourite = base;
    unfavourite.favorite = false;
    EXPECT_FALSE(unfavourite.isEmptyIgnoringTrash());
}

TEST(Annotation, TheFirstCorrectionKeepsTheOriginalCaptureDate) {
    Annotation a = sample();
    CaptureDateValue catalog{at("2019-05-05 10:00:00"), -3600, std::string("UTC")};
    a.applyCaptureDate({at("2019-05-05 11:00:00"), 0, std::nullopt}, catalog);
    a.applyCaptureDate({at("2019-05-05 12:00:00"), 60, std::string("UTC")},
                       CaptureDateValue{at("2000-01-01"), std::nullopt, std::nullopt});
    EXPECT_EQ(a.originalCaptureDate, catalog.date);
    EXPECT_EQ(a.originalCaptureDateOffset, -3600);
    EXPECT_EQ(a.captureDate, at("2019-05-05 12:00:00"));
    a.clearCaptureDate();
    EXPECT_FALSE(a.captureDate);
    EXPECT_FALSE(a.captureDateTimeZoneID);
    EXPECT_EQ(a.originalCaptureDate, catalog.date);
}

TEST(Annotation, StoredRowsReplaceAndClearRemovedValues) {
    PersistenceTests::UserDataDatabase store;
    Annotation a = sample();
    a.applyCaptureDate({at("2020-06-01 12:00:00"), 7200, std::string("Europe/Paris")}, std::nullopt);
    store.pool().write([&](Database& db) { CorePersistence::insert(db, a); });
    Annotation changed = a;
    changed.title.reset();
    changed.rating = 1;
    // The primary key replaces on conflict: a second insert is the new row.
    store.pool().write([&](Database& db) { CorePersistence::insert(db, changed); });
    auto rows = store.pool().read([](Database& db) { return CorePersistence::fetchAll<Annotation>(db); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].title);
    EXPECT_EQ(rows[0].rating, 1);
    EXPECT_EQ(rows[0].timeStamp, a.timeStamp);
    EXPECT_EQ(rows[0].captureDateTimeZoneID, "Europe/Paris");
    Platform::JSON j = rows[0];
    EXPECT_FALSE(j.contains("title"));
    EXPECT_EQ(j.get<Annotation>().rating, 1);
}

TEST(AnnotationRemoval, OneRowPerRepresentationAndKind) {
    PersistenceTests::UserDataDatabase store;
    AnnotationRemoval name{"R", AnnotationRemoval::Kind::name, "S", at("2024-01-01 00:00:00")};
    AnnotationRemoval keyword{"R", AnnotationRemoval::Kind::keyword, "S", at("2024-01-01 00:00:00")};
    store.pool().write([&](Database& db) {
        CorePersistence::insert(db, name);
        CorePersistence::insert(db, keyword);
    });
    AnnotationRemoval again = name;
    again.timeStamp = at("2024-02-01 00:00:00");
    EXPECT_NE(again, name);
    EXPECT_THROW(store.pool().write([&](Database& db) { CorePersistence::insert(db, again); }),
                 CorePersistence::DatabaseError);
    store.pool().write([&](Database& db) { CorePersistence::save(db, again); });
    auto rows = store.pool().read(
        [](Database& db) { return CorePersistence::fetchAll<AnnotationRemoval>(db, "ORDER BY \"kind\""); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], keyword);
    EXPECT_EQ(rows[1], again);
    store.pool().write([](Database& db) {
        db.execute("UPDATE annotationRemoval SET kind = 'Keyword' WHERE kind = 'keyword'");
    });
    EXPECT_THROW(
        store.pool().read([](Database& db) { return CorePersistence::fetchAll<AnnotationRemoval>(db); }),
        CorePersistence::RowDecodingError);
}

TEST(PanoramaAnnotation, PhotoTypeListsTable) {
    using T = PhotographyType;
    EXPECT_EQ(photoTypeString({T::Food, T::Nature}), "|1||3|");
    EXPECT_EQ(photoTypeString({}), "");
    EXPECT_EQ(photoTypeString({T::Animals, T::Animals}), "|2||2|");
    struct Case {
        std::optional<std::string> text;
        std::vector<T> expected;
    };
    const Case cases[] = {
        {std::string("|1||3|"), {T::Food, T::Nature}},
        {std::string(""), {}},
        {std::nullopt, {}},
        {std::string("|3|1|"), {T::Nature, T::Food}},
        {std::string("|2||2|"), {T::Animals, T::Animals}},
        {std::string("|24||x||-1||+2|"), {T::Animals}},
        {std::string("|99999999999999999999|7|"), {T::Wedding}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(photoTypes(c.text), c.expected) << c.text.value_or("NULL");
}

TEST(PanoramaAnnotation, BothTableNamesReachTheRowsReadByPosition) {
    PersistenceTests::UserDataDatabase store;
    PanoramaAnnotation p("R", "E", "S", {}, {PhotographyType::Food}, std::nullopt, 3);
    EXPECT_EQ(p.excludedPhotoTypeString, "");
    store.pool().write([&](Database& db) { CorePersistence::insert(db, p); });
    store.pool().write([](Database& db) {
        db.execute(
            "INSERT INTO panoramaAnnotation (internalUUID, externalUUID, sourceUUID, timeStamp, overallBest) "
            "VALUES ('R2', 'E', 'S', 0, 5)");
    });
    auto rows = store.pool().read([](Database& db) {
        return CorePersistence::fetchAll<PanoramaAnnotation>(db, "ORDER BY \"internalUUID\"");
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].forcedPhotoTypes(), std::vector<PhotographyType>{PhotographyType::Food});
    EXPECT_TRUE(rows[0].excludedPhotoTypes().empty());
    EXPECT_EQ(rows[0].peopleCount, 3);
    EXPECT_FALSE(rows[0].overallBest);
    EXPECT_EQ(rows[1].overallBest, true);
    EXPECT_EQ(rows[1].timeStamp, Platform::dateWithTimeIntervalSince1970(0));
    auto lower = store.pool().read([](Database& db) {
        return CorePersistence::fetchAllSQL<PanoramaAnnotation>(
            db, "SELECT " + PanoramaAnnotation::databaseSelection() + " FROM panoramaAnnotation");
    });
    EXPECT_EQ(lower.size(), 2u);
    auto stored = store.pool().read([](Database& db) {
        return db.fetchOne("SELECT excludedPhotoTypeString FROM panoramaAnnotation WHERE internalUUID = 'R'");
    });
    ASSERT_TRUE(stored->value(std::size_t(0)).text());
}

} // namespace
