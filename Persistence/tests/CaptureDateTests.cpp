#include <gtest/gtest.h>

#include <unordered_set>

#include "Platform/Foundation/TimeZone.h"

#include "CatalogFixture.h"
#include "Persistence/Models/App/CaptureDate/CaptureDate.h"
#include "Persistence/Models/App/CaptureDate/CaptureDateValue.h"
#include "Persistence/Models/App/CaptureDate/CaptureDateWallClockConversion.h"
#include "Persistence/Models/App/CaptureDate/CaptureDateWriteThrough.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Representation/RepresentationDates.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

Platform::Date utc(const char* text) {
    return *Platform::dateFromDatabaseString(text);
}

const Platform::Date wallClock = utc("2023-05-01 14:03:22.120");

} // namespace

// ---- the value and its texts

CaptureDateValue valueAt(Platform::Date date, std::optional<std::int64_t> offset, const char* zone) {
    CaptureDateValue v;
    v.date = date;
    v.offset = offset;
    if (zone)
        v.timeZoneID = std::string(zone);
    return v;
}

TEST(CaptureDateValueText, StoredFormRoundTrips) {
    struct Case {
        std::optional<std::int64_t> offset;
        const char* zone;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{7200, "Europe/Paris", "2023-05-01T14:03:22.120|7200|Europe/Paris"},
                                           {std::nullopt, nullptr, "2023-05-01T14:03:22.120||"},
                                           {-16200, nullptr, "2023-05-01T14:03:22.120|-16200|"},
                                           {0, "UTC", "2023-05-01T14:03:22.120|0|UTC"},
                                           {std::nullopt, "America/Argentina/Buenos_Aires",
                                            "2023-05-01T14:03:22.120||America/Argentina/Buenos_Aires"}}) {
        auto value = valueAt(wallClock, c.offset, c.zone);
        EXPECT_EQ(value.serialized(), c.text);
        EXPECT_EQ(CaptureDateValue::fromSerialized(c.text), value) << c.text;
    }
}

TEST(CaptureDateValueText, ParsingAcceptsAndRejects) {
    const std::string day = "2023-05-01T14:03:22.120";
    struct Case {
        std::string text;
        std::optional<std::int64_t> offset; // expected offset when accepted
        bool accepted;
    };
    for (const auto& c : std::vector<Case>{{day + "|+3600|", 3600, true},
                                           {day + "|-43200|", -43200, true},
                                           {day + "|50400|", 50400, true},
                                           {day + "|0|", 0, true},
                                           {day + "|50401|", {}, false},
                                           {day + "|-43201|", {}, false},
                                           {day + "| 3600|", {}, false},
                                           {day + "|3600 |", {}, false},
                                           {day + "|36OO|", {}, false},
                                           {day + "|+-3600|", {}, false},
                                           {day + "|+|", {}, false},
                                           {day + "|99999999999999999999|", {}, false},
                                           {day + "|3600.0|", {}, false},
                                           {day + "|7200", {}, false},
                                           {day + "|7200|Europe/Paris|x", {}, false},
                                           {day, {}, false},
                                           {"2023-05-01T14:03:22|7200|Europe/Paris", {}, false},
                                           {"2023-05-01 14:03:22.120|7200|", {}, false},
                                           {"2023-05-01T14:03:22.120Z|7200|", {}, false},
                                           {"|7200|", {}, false},
                                           {"", {}, false}}) {
        auto v = CaptureDateValue::fromSerialized(c.text);
        EXPECT_EQ(v.has_value(), c.accepted) << c.text;
        if (v && c.accepted) {
            EXPECT_EQ(v->offset, c.offset) << c.text;
        }
    }
}

TEST(CaptureDateValueText, ZonesMustExistAndStayAsWritten) {
    const std::string day = "2023-05-01T14:03:22.120||";
    EXPECT_FALSE(CaptureDateValue::fromSerialized(day + "Mars/Olympus"));
    EXPECT_FALSE(CaptureDateValue::fromSerialized(day + "Europe/" + std::string(60, 'x')));
    auto paris = CaptureDateValue::fromSerialized(day + "Europe/Paris");
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->timeZoneID, "Europe/Paris");
    EXPECT_EQ(paris->date, wallClock);
}

TEST(CaptureDateValueText, TextWithOffset) {
    struct Case {
        std::optional<std::int64_t> offset;
        std::string suffix;
    };
    for (const auto& c : std::vector<Case>{{7200, "+02:00"},
                                           {-16200, "-04:30"},
                                           {0, "+00:00"},
                                           {-45, "-00:00"},
                                           {50400, "+14:00"},
                                           {3661, "+01:01"},
                                           {20700, "+05:45"},
                                           {90000, "+25:00"}, // outside the valid range, still formatted
                                           {std::nullopt, ""}})
        EXPECT_EQ((CaptureDateValue{wallClock, c.offset, std::nullopt}.isoTextWithOffset()),
                  "2023-05-01T14:03:22.120" + c.suffix);
}

TEST(CaptureDateValueText, KeyedDocumentAndEquality) {
    CaptureDateValue v{wallClock, 7200, std::string("Europe/Paris")};
    Platform::JSON j = v;
    EXPECT_EQ(j.get<CaptureDateValue>(), v);
    CaptureDateValue bare{wallClock, std::nullopt, std::nullopt};
    Platform::JSON k = bare;
    EXPECT_FALSE(k.contains("offset"));
    EXPECT_FALSE(k.contains("timeZoneID"));
    EXPECT_EQ(k.get<CaptureDateValue>(), bare);
    EXPECT_THROW(Platform::JSON({{"offset", 1}}).get<CaptureDateValue>(), Platform::DecodingError);
    auto later = v;
    later.date += std::chrono::milliseconds(1);
    EXPECT_NE(later, v);
    std::unordered_set<CaptureDateValue> set{v, v, bare};
    EXPECT_EQ(set.size(), 2u);
}

// ---- annotation overrides

namespace {
struct AnnotationFields {
    std::optional<Platform::Date> captureDate;
    std::optional<std::int64_t> captureDateOffset;
    std::optional<std::string> captureDateTimeZoneID;
    std::optional<Platform::Date> originalCaptureDate;
    std::optional<std::int64_t> originalCaptureDateOffset;
    std::optional<std::string> originalCaptureDateTimeZoneID;
};
} // namespace

TEST(CaptureDateAnnotationOverrides, TheFirstOriginalIsKept) {
    AnnotationFields a;
    EXPECT_FALSE(CaptureDateAnnotation::captureDateValue(a));
    CaptureDateValue stored{utc("2020-01-01 10:00:00"), 3600, std::string("Europe/Paris")};
    CaptureDateValue first{utc("2021-01-01 10:00:00"), std::nullopt, std::nullopt};
    CaptureDateValue second{utc("2022-01-01 10:00:00"), -3600, std::nullopt};
    CaptureDateAnnotation::applyCaptureDate(a, first, stored);
    CaptureDateAnnotation::applyCaptureDate(a, second, first);
    EXPECT_EQ(CaptureDateAnnotation::captureDateValue(a), second);
    EXPECT_EQ(CaptureDateAnnotation::originalCaptureDateValue(a), stored);
    CaptureDateAnnotation::clearCaptureDate(a);
    EXPECT_FALSE(CaptureDateAnnotation::captureDateValue(a));
    EXPECT_FALSE(a.captureDateOffset);
    EXPECT_EQ(CaptureDateAnnotation::originalCaptureDateValue(a), stored);

    AnnotationFields b;
    CaptureDateAnnotation::applyCaptureDate(b, first, std::nullopt);
    EXPECT_FALSE(CaptureDateAnnotation::originalCaptureDateValue(b));
    EXPECT_FALSE(b.originalCaptureDateTimeZoneID);
}

// ---- write-through

namespace {

class WriteThrough : public PersistenceTests::CatalogFixture {
protected:
    void SetUp() override {
        CatalogFixture::SetUp();
        write([&](Database& db) {
            metadataId = insertMetadata(db);
            db.execute("INSERT INTO exif (externalId, metadataId, originalDate) VALUES ('X', ?, '2000-01-01 "
                       "00:00:00.000')",
                       arguments(metadataId));
            Representation r;
            r.internalUuid = "R1";
            r.masterId = insertMaster(db, "a.jpg", metadataId);
            r.sourceId = 1;
            r.metadataId = metadataId;
            insert(db, r);
            representationId = *r.id;
            Representation bare;
            bare.internalUuid = "R2";
            bare.masterId = insertMaster(db, "b.jpg");
            bare.sourceId = 1;
            insert(db, bare);
        });
    }
    Row state() {
        return read([&](Database& db) {
            return *db.fetchOne(
                "SELECT r.captureDate, r.captureDateOffset, r.captureDateTimeZoneID, e.originalDate, "
                "e.originalDateOffset, d.captureYearDate, d.captureMonthDate, d.captureDayDate, d.julianDate, "
                "d.sourceId FROM representation r JOIN exif e ON e.metadataId = r.metadataId LEFT JOIN "
                "representationDates d ON d.representationId = r.id WHERE r.internalUuid = 'R1'");
        });
    }
    std::int64_t metadataId = 0;
    std::int64_t representationId = 0;
};

} // namespace

TEST_F(WriteThrough, AValueReachesRepresentationEXIFAndDateIndex) {
    CaptureDateValue value{wallClock, 7200, std::string("Europe/Paris")};
    auto id = write([&](Database& db) { return CaptureDateWriteThrough::write(value, db, "R1"); });
    EXPECT_EQ(id, representationId);
    auto row = state();
    EXPECT_EQ(row.get<std::string>(std::size_t(0)), "2023-05-01 14:03:22.120");
    EXPECT_EQ(row.get<std::int64_t>(std::size_t(1)), 7200);
    EXPECT_EQ(row.get<std::string>(std::size_t(2)), "Europe/Paris");
    EXPECT_EQ(row.get<std::string>(std::size_t(3)), "2023-05-01 14:03:22.120");
    EXPECT_EQ(row.get<std::int64_t>(std::size_t(4)), 7200);
    EXPECT_EQ(row.get<std::int64_t>(std::size_t(5)), 2023);
    EXPECT_EQ(row.get<std::int64_t>(std::size_t(6)), 5);
    EXPECT_EQ(row.get<std::int64_t>(std::size_t(7)), 1);
    // The wall clock read as UTC: the offset is not applied a second time.
    EXPECT_DOUBLE_EQ(row.get<double>(std::size_t(8)), RepresentationDates::julianDateOf(wallClock));
    EXPECT_EQ(row.get<std::int64_t>(std::size_t(9)), 1);
    EXPECT_EQ(read([](Database& db) { return CaptureDateWriteThrough::storedValue(db, "R1"); }), value);
}

TEST_F(WriteThrough, NoValueClearsEverything) {
    write([&](Database& db) { CaptureDateWriteThrough::write(CaptureDateValue{wallClock, 7200, std::nullopt}, db, "R1"); });
    auto id = write([&](Database& db) { return CaptureDateWriteThrough::write(std::nullopt, db, "R1"); });
    EXPECT_EQ(id, representationId);
    auto row = state();
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(row.value(i).isNull()) << i;
    EXPECT_TRUE(row.value(5).isNull()); // no date-index row
    EXPECT_FALSE(read([](Database& db) { return CaptureDateWriteThrough::storedValue(db, "R1"); }));
}

TEST_F(WriteThrough, WithoutMetadataNoEXIFRowIsTouchedAndUnknownUuidsWriteNothing) {
    write([&](Database& db) {
        EXPECT_TRUE(CaptureDateWriteThrough::write(CaptureDateValue{wallClock, std::nullopt, std::nullopt}, db, "R2"));
        EXPECT_FALSE(CaptureDateWriteThrough::write(CaptureDateValue{wallClock, std::nullopt, std::nullopt}, db, "NOPE"));
    });
    EXPECT_EQ(state().get<std::string>(std::size_t(3)), "2000-01-01 00:00:00.000");
    auto values = read([](Database& db) { return CaptureDateWriteThrough::storedValues(db, {"R1", "R2", "NOPE"}); });
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(values.at("R2").date, wallClock);
    EXPECT_TRUE(read([](Database& db) { return CaptureDateWriteThrough::storedValues(db, {}); }).empty());
    std::vector<std::string> many(1200, "NOPE");
    many.back() = "R2";
    EXPECT_EQ(read([&](Database& db) { return CaptureDateWriteThrough::storedValues(db, many); }).size(), 1u);
    write([](Database& db) { db.execute("UPDATE representation SET captureDate = 'garbage' WHERE internalUuid = 'R2'"); });
    EXPECT_FALSE(read([](Database& db) { return CaptureDateWriteThrough::storedValue(db, "R2"); }));
}

TEST_F(WriteThrough, OneTransactionWritesAllOrNothing) {
    // A date-index write that fails leaves the representation and EXIF rows as they were.
    write([](Database& db) {
        db.execute("CREATE TRIGGER refuseDates BEFORE INSERT ON representationDates BEGIN SELECT RAISE(ABORT, "
                   "'refused'); END");
    });
    EXPECT_THROW(write([](Database& db) {
                     CaptureDateWriteThrough::writeInTransaction(CaptureDateValue{wallClock, 60, std::nullopt}, db, "R1");
                 }),
                 DatabaseError);
    auto row = state();
    EXPECT_TRUE(row.value(0).isNull());
    EXPECT_EQ(row.get<std::string>(std::size_t(3)), "2000-01-01 00:00:00.000");
    connection->dbPool().writeWithoutTransaction([](Database& db) {
        EXPECT_THROW(CaptureDateWriteThrough::writeInTransaction(CaptureDateValue{wallClock, 60, std::nullopt}, db, "R1"),
                     DatabaseError);
        EXPECT_FALSE(db.isInsideTransaction());
    });
    EXPECT_TRUE(state().value(0).isNull());
    EXPECT_TRUE(state().value(1).isNull());
}

// ---- capture-date record

TEST(CaptureDateRecord, RowsEqualityAndColumns) {
    auto q = DatabaseQueue::inMemory();
    q->write([](Database& db) {
        db.execute("CREATE TABLE source (id INTEGER PRIMARY KEY, volumeId INTEGER)");
        db.execute("CREATE TABLE volume (id INTEGER PRIMARY KEY, name TEXT)");
        db.execute("CREATE TABLE captureDate (id INTEGER, representationId INTEGER, captureDate DATE, sourceId "
                   "INTEGER REFERENCES source(id))");
        db.execute("INSERT INTO volume VALUES (4, 'Disk'); INSERT INTO source VALUES (1, 4)");
        CaptureDate unsaved{std::nullopt, utc("2020-01-01 00:00:00"), 1};
        unsaved.insert(db);
        EXPECT_FALSE(unsaved.id); // nothing copied back
        CaptureDate saved{9, utc("2021-01-01 00:00:00"), std::nullopt};
        saved.insert(db);
        auto rows = fetchAll<CaptureDate>(db, "ORDER BY captureDate");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_FALSE(rows[0].id);
        EXPECT_EQ(rows[1].id, 9);
        EXPECT_FALSE(rows[1].sourceId);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT volume.name FROM captureDate" +
                                             CaptureDate::Associations::volume().joinSQL("captureDate", true)),
                  "Disk");
        db.execute(std::string("UPDATE captureDate SET ") + CaptureDate::Columns::representationId + " = id");
        db.execute("INSERT INTO captureDate (id, captureDate) VALUES (10, NULL)");
        EXPECT_THROW(fetchAll<CaptureDate>(db), RowDecodingError);
    });
    CaptureDate a{1, utc("2020-01-01 00:00:00"), 1}, b{1, utc("2021-01-01 00:00:00"), 2};
    EXPECT_EQ(a, b);
    // Unsaved records do not collapse into one.
    EXPECT_NE((CaptureDate{std::nullopt, {}, 1}), (CaptureDate{std::nullopt, {}, 2}));
    EXPECT_EQ((CaptureDate{std::nullopt, {}, 1}), (CaptureDate{std::nullopt, {}, 1}));
    EXPECT_NE((CaptureDate{std::nullopt, {}, 1}), (CaptureDate{1, {}, 1}));
    Platform::JSON j = CaptureDate{std::nullopt, utc("2020-01-01 00:00:00"), std::nullopt};
    EXPECT_FALSE(j.contains("id"));
    EXPECT_FALSE(j.contains("sourceId"));
}

// ---- wall-clock conversion

TEST(CaptureDateWallClock, MovesEachDateByItsOwnOffset) {
    auto paris = *Platform::TimeZone::named("Europe/Paris");
    EXPECT_EQ(CaptureDateWallClockConversion::wallClock(utc("2023-07-01 10:00:00"), paris), utc("2023-07-01 12:00:00"));
    EXPECT_EQ(CaptureDateWallClockConversion::wallClock(utc("2023-01-01 10:00:00"), paris), utc("2023-01-01 11:00:00"));
    auto q = DatabaseQueue::inMemory();
    q->write([&](Database& db) {
        db.execute("CREATE TABLE exif (captureDate DATE, originalDate DATE, digitizedDate DATE, other DATE)");
        db.execute("INSERT INTO exif VALUES ('2023-07-01 10:00:00.000', '2023-01-01 10:00:00.000', NULL, "
                   "'2023-01-01 10:00:00.000'), (NULL, NULL, NULL, NULL), ('not a date', 1688205600, NULL, NULL)");
        db.execute("CREATE TABLE representationDates (captureDate DATE, captureYearDate INTEGER, captureMonthDate "
                   "INTEGER, captureDayDate INTEGER, julianDate DOUBLE)");
        db.execute("INSERT INTO representationDates VALUES ('2023-12-31 23:30:00.000', 2023, 12, 31, 0)");
        db.execute("CREATE TABLE noTargets (x INTEGER)");
        CaptureDateWallClockConversion::convert(
            db,
            {{"exif", "captureDate"}, {"exif", "originalDate"}, {"exif", "digitizedDate"}, {"missing", "captureDate"},
             {"noTargets", "captureDate"}, {"representationDates", "captureDate"}},
            paris,
            {{"noTargets", "x = 1"},
             {"representationDates",
              "captureYearDate = CAST(strftime('%Y', quilloCaptureWallClock(captureDate)) AS INTEGER),\n"
              "captureMonthDate = CAST(strftime('%m', quilloCaptureWallClock(captureDate)) AS INTEGER),\n"
              "captureDayDate = CAST(strftime('%d', quilloCaptureWallClock(captureDate)) AS INTEGER),\n"
              "julianDate = julianday(quilloCaptureWallClock(captureDate))"}});
        auto rows = db.fetchAll("SELECT captureDate, originalDate, digitizedDate, other FROM exif ORDER BY rowid");
        EXPECT_EQ(rows[0].get<std::string>(std::size_t(0)), "2023-07-01 12:00:00.000");
        EXPECT_EQ(rows[0].get<std::string>(std::size_t(1)), "2023-01-01 11:00:00.000");
        EXPECT_TRUE(rows[0].value(2).isNull());
        EXPECT_EQ(rows[0].get<std::string>(std::size_t(3)), "2023-01-01 10:00:00.000"); // not a target
        EXPECT_TRUE(rows[1].value(0).isNull());
        EXPECT_EQ(rows[2].get<std::string>(std::size_t(0)), "not a date");
        EXPECT_EQ(rows[2].get<std::string>(std::size_t(1)), "2023-07-01 12:00:00.000"); // a number of seconds
        auto dates = *db.fetchOne("SELECT * FROM representationDates");
        EXPECT_EQ(dates.get<std::string>(std::size_t(0)), "2024-01-01 00:30:00.000");
        EXPECT_EQ(dates.get<std::int64_t>(std::size_t(1)), 2024);
        EXPECT_EQ(dates.get<std::int64_t>(std::size_t(2)), 1);
        EXPECT_EQ(dates.get<std::int64_t>(std::size_t(3)), 1);
        EXPECT_NEAR(dates.get<double>(std::size_t(4)),
                    RepresentationDates::julianDateOf(utc("2024-01-01 00:30:00")), 1e-6);
        EXPECT_TRUE(db.fetchOne("SELECT x FROM noTargets") == std::nullopt);
        EXPECT_THROW(db.execute("SELECT quilloCaptureWallClock(1)"), DatabaseError);
        // The function is gone after a failure too.
        EXPECT_THROW(CaptureDateWallClockConversion::convert(db, {{"exif", "captureDate"}}, paris,
                                                             {{"exif", "nosuchcolumn = 1"}}),
                     DatabaseError);
        EXPECT_THROW(db.execute("SELECT quilloCaptureWallClock(1)"), DatabaseError);
    });
}

TEST(CaptureDateWallClock, AestheticsConversionRunsOnce) {
    auto paris = *Platform::TimeZone::named("Europe/Paris");
    auto q = DatabaseQueue::inMemory();
    q->write([&](Database& db) {
        db.execute("CREATE TABLE images (image_date DATE); CREATE TABLE videos (video_date DATE)");
        EXPECT_EQ(CaptureDateWallClockConversion::runIfNeeded(db, paris),
                  CaptureDateWallClockConversion::AestheticsConversion::nothingToConvert);
        db.execute("INSERT INTO images VALUES ('2023-07-01 10:00:00.000')");
        EXPECT_EQ(CaptureDateWallClockConversion::runIfNeeded(db, paris),
                  CaptureDateWallClockConversion::AestheticsConversion::alreadyDone);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT image_date FROM images"), "2023-07-01 10:00:00.000");
    });
    auto fresh = DatabaseQueue::inMemory();
    fresh->write([&](Database& db) {
        db.execute("CREATE TABLE images (image_date DATE); CREATE TABLE videos (video_date DATE)");
        db.execute("INSERT INTO images VALUES ('2023-01-01 10:00:00.000'); INSERT INTO videos VALUES ('2023-07-01 "
                   "10:00:00.000')");
        db.execute("DELETE FROM images");
        db.execute("INSERT INTO images VALUES ('2023-01-01 10:00:00.000')");
        EXPECT_EQ(CaptureDateWallClockConversion::runIfNeeded(db, paris),
                  CaptureDateWallClockConversion::AestheticsConversion::converted);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT image_date FROM images"), "2023-01-01 11:00:00.000");
        EXPECT_EQ(db.fetchValue<std::string>("SELECT video_date FROM videos"), "2023-07-01 12:00:00.000");
        EXPECT_EQ(CaptureDateWallClockConversion::runIfNeeded(db, paris),
                  CaptureDateWallClockConversion::AestheticsConversion::alreadyDone);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT image_date FROM images"), "2023-01-01 11:00:00.000");
    });
    auto videosOnly = DatabaseQueue::inMemory();
    videosOnly->write([&](Database& db) {
        db.execute("CREATE TABLE videos (video_date DATE); INSERT INTO videos VALUES ('2023-07-01 10:00:00.000')");
        EXPECT_EQ(CaptureDateWallClockConversion::runIfNeeded(db, paris),
                  CaptureDateWallClockConversion::AestheticsConversion::converted);
        EXPECT_EQ(CaptureDateWallClockConversion::name(CaptureDateWallClockConversion::AestheticsConversion::converted),
                  "converted");
    });
}

TEST(CaptureDateWallClock, SearchCacheMarker) {
    auto q = DatabaseQueue::inMemory();
    q->write([](Database& db) {
        EXPECT_FALSE(CaptureDateWallClockConversion::isSearchCacheConversionPending(db));
        CaptureDateWallClockConversion::clearSearchCacheConversionPending(db);
        EXPECT_FALSE(db.tableExists("quilloPendingConversions"));
        CaptureDateWallClockConversion::markSearchCacheConversionPending(db);
        CaptureDateWallClockConversion::markSearchCacheConversionPending(db);
        EXPECT_TRUE(CaptureDateWallClockConversion::isSearchCacheConversionPending(db));
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM quilloPendingConversions"), 1);
        CaptureDateWallClockConversion::clearSearchCacheConversionPending(db);
        EXPECT_FALSE(CaptureDateWallClockConversion::isSearchCacheConversionPending(db));
    });
}
