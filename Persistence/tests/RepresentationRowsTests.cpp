#include <gtest/gtest.h>

#include "CatalogFixture.h"
#include "Persistence/Models/App/Representation/LastRepresentationEdits.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Representation/RepresentationDates.h"
#include "Persistence/Models/App/Representation/RepresentationLinks.h"
#include "Platform/Foundation/TimeZone.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

Platform::Date utc(const char* text) {
    return *Platform::dateFromDatabaseString(text);
}

class RepresentationRows : public PersistenceTests::CatalogFixture {
protected:
    std::int64_t addRepresentation(Database& db, const std::string& uuid) {
        Representation r;
        r.internalUuid = uuid;
        r.externalId = "E-" + uuid;
        r.masterId = insertMaster(db, uuid + ".jpg");
        r.sourceId = 1;
        r.captureDate = utc("2023-05-17 23:30:00");
        insert(db, r);
        return *r.id;
    }
};

} // namespace

// ---- date index

TEST(RepresentationDatesValues, DerivedColumnsUseTheUTCCalendar) {
    struct Case {
        const char* date;
        std::int64_t year, month, day;
        double julian;
    };
    for (const auto& c : std::vector<Case>{{"1970-01-01 00:00:00", 1970, 1, 1, 2440587.5},
                                           {"1969-12-31 12:00:00", 1969, 12, 31, 2440587.0},
                                           {"2000-01-01 12:00:00", 2000, 1, 1, 2451545.0},
                                           {"2024-02-29 00:00:00", 2024, 2, 29, 2460369.5},
                                           {"2024-02-29 23:30:00", 2024, 2, 29, 2460370.4791666665}}) {
        auto d = RepresentationDates::make(utc(c.date), 3, 4);
        EXPECT_EQ(d.captureYearDate, c.year) << c.date;
        EXPECT_EQ(d.captureMonthDate, c.month) << c.date;
        EXPECT_EQ(d.captureDayDate, c.day) << c.date;
        EXPECT_NEAR(*d.julianDate, c.julian, 1e-9) << c.date;
        EXPECT_EQ(d.representationId, 4);
        EXPECT_EQ(d.sourceId, 3);
    }
    // Whatever the machine's zone.
    Platform::TimeZone::setCurrentForTesting("Pacific/Auckland");
    EXPECT_EQ(RepresentationDates::make(utc("2023-05-17 23:30:00"), -1, -1).captureDayDate, 17);
    Platform::TimeZone::setCurrentForTesting("");

    Representation r;
    EXPECT_FALSE(RepresentationDates::make(r));
    r.id = 8;
    r.sourceId = 2;
    r.captureDate = utc("2001-02-03 04:05:06");
    auto d = RepresentationDates::make(r);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->representationId, 8);
    EXPECT_EQ(d->sourceId, 2);
    auto other = *d;
    other.captureDate = utc("1999-01-01 00:00:00");
    EXPECT_EQ(other, *d);
    // Rows without a representation id never collapse into one.
    auto a = RepresentationDates::make(utc("2001-02-03 04:05:06"), 1, std::nullopt);
    auto b = RepresentationDates::make(utc("2002-02-03 04:05:06"), 1, std::nullopt);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, RepresentationDates::make(utc("2001-02-03 04:05:06"), 1, std::nullopt));
}

TEST_F(RepresentationRows, DateRowsMatchSQLiteAndAreReplacedNotDuplicated) {
    write([&](Database& db) {
        auto id = addRepresentation(db, "R1");
        auto row = RepresentationDates::make(utc("2023-05-17 23:30:00"), 1, id);
        insert(db, row);
        auto sql = db.fetchOne("SELECT CAST(strftime('%Y', captureDate) AS INTEGER), CAST(strftime('%m', "
                               "captureDate) AS INTEGER), CAST(strftime('%d', captureDate) AS INTEGER), "
                               "julianday(captureDate) FROM representationDates");
        EXPECT_EQ(sql->get<std::int64_t>(std::size_t(0)), *row.captureYearDate);
        EXPECT_EQ(sql->get<std::int64_t>(std::size_t(1)), *row.captureMonthDate);
        EXPECT_EQ(sql->get<std::int64_t>(std::size_t(2)), *row.captureDayDate);
        EXPECT_NEAR(sql->get<double>(std::size_t(3)), *row.julianDate, 1e-6);
        auto again = RepresentationDates::make(utc("2020-01-01 00:00:00"), 1, id);
        save(db, again);
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM representationDates"), 1);
        EXPECT_EQ(fetchOne<RepresentationDates>(db, id)->captureYearDate, 2020);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT volume.uuid FROM representationDates" +
                                             RepresentationDates::Associations::volume().joinSQL("representationDates", true)),
                  "VOL");
        db.execute("DELETE FROM representation WHERE id = ?", arguments(id));
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM representationDates"), 0);
    });
}

// ---- link rows

TEST(RepresentationFaceValues, BoxesFromDetectedRegions) {
    EXPECT_FALSE(RepresentationFace::make(1, {}));
    auto one = RepresentationFace::make(7, {{0.1, 0.25, 0.3, 0.4, 0.9, 90}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->box, "0.1000:0.2500:0.3000:0.4000");
    EXPECT_EQ(one->faceId, 7);
    EXPECT_FALSE(one->representationId);
    EXPECT_EQ(one->confidence, 0.9);
    EXPECT_EQ(one->rotation, 90);
    auto three = RepresentationFace::make(
        7, {{0.1, 0.2, 0.3, 0.4, std::nullopt, 0}, {0.55, 0.1, 0.2, 0.25, 0.5, 180}, {0.123456, 0.99995, 1, 0, 0.1, 0}});
    EXPECT_EQ(three->box, "0.1000:0.2000:0.3000:0.4000|0.5500:0.1000:0.2000:0.2500|0.1235:1.0000:1.0000:0.0000");
    EXPECT_FALSE(three->confidence); // the first region's
    EXPECT_EQ(three->rotation, 0);
    auto a = *one, b = *one;
    b.confidence = 0.1;
    b.rotation = 0;
    EXPECT_EQ(a, b);
    b.box = "0.1000:0.2500:0.3000:0.4001";
    EXPECT_NE(a, b);
}

TEST_F(RepresentationRows, LinksAreReplacedWhenSavedTwiceAndFollowTheirEnds) {
    write([&](Database& db) {
        auto r1 = addRepresentation(db, "R1");
        auto r2 = addRepresentation(db, "R2");
        db.execute("INSERT INTO keyword (id, externalId, name, sourceId) VALUES (1, 'K1', 'k', 1)");
        db.execute("INSERT INTO face (id, externalId, name, sourceId) VALUES (1, 'F1', 'f', 1)");
        db.execute("INSERT INTO node (id, externalId, name, type, sourceId) VALUES (1, 'N1', 'n', 1, 1), "
                   "(2, 'N2', 'n', 1, 1)");
        for (auto r : {r1, r2}) {
            RepresentationKeyword k{r, 1};
            insert(db, k);
            insert(db, k); // replaces
            RepresentationNode n{r, 1};
            insert(db, n);
            RepresentationNode n2{r, 2};
            insert(db, n2);
            auto f = *RepresentationFace::make(1, {{0.1, 0.1, 0.2, 0.2, 0.5, 0}});
            f.representationId = r;
            insert(db, f);
        }
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM representationKeyword"), 2);
        auto faces = fetchAll<RepresentationFace>(db, "WHERE representationId = ?", arguments(r1));
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces[0].box, "0.1000:0.1000:0.2000:0.2000");
        EXPECT_EQ(faces[0].confidence, 0.5);
        // The representation's through associations reach the linked rows.
        EXPECT_EQ(db.fetchValues<std::string>("SELECT nodes.externalId FROM representation" +
                                              Representation::Associations::nodes().joinSQL("representation", true) +
                                              " WHERE representation.id = ? ORDER BY 1",
                                              arguments(r1)),
                  (std::vector<std::string>{"N1", "N2"}));
        EXPECT_EQ(db.fetchValue<std::string>("SELECT keyword.name FROM representationKeyword" +
                                             RepresentationKeyword::Associations::keyword().joinSQL("representationKeyword", true) +
                                             " LIMIT 1"),
                  "k");

        db.execute("DELETE FROM representation WHERE id = ?", arguments(r1));
        for (const char* table : {"representationKeyword", "representationNode", "representationFace"})
            EXPECT_EQ(db.fetchValue<int>(std::string("SELECT COUNT(*) FROM ") + table + " WHERE representationId = ?",
                                         arguments(r1)),
                      0)
                << table;
        db.execute("DELETE FROM keyword WHERE id = 1");
        db.execute("DELETE FROM face WHERE id = 1");
        db.execute("DELETE FROM node WHERE id = 1");
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM representationKeyword"), 0);
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM representationFace"), 0);
        EXPECT_EQ(fetchAll<RepresentationNode>(db), (std::vector<RepresentationNode>{{r2, 2}}));
    });
}

// ---- last representation edit

TEST_F(RepresentationRows, VersionSnapshotsReadSixColumnsByPosition) {
    write([&](Database& db) {
        auto id = addRepresentation(db, "R1");
        db.execute("UPDATE representation SET lastEditedDate = '2020-01-01 12:00:00.400', changeTag = 3 WHERE id = ?",
                   arguments(id));
    });
    auto edits = read([](Database& db) {
        std::vector<LastRepresentationEdit> out;
        db.forEachRow(LastRepresentationEdits::requestSQL(), {},
                      [&](const Row& row) { out.push_back(LastRepresentationEdits::decode(row)); });
        return out;
    });
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].externalId, "E-R1");
    EXPECT_EQ(edits[0].masterExternalId, "R1.jpg-ext");
    EXPECT_EQ(edits[0].changeTag, 3);
    EXPECT_FALSE(edits[0].lastMetadataSyncDate);

    LastRepresentationEdits::VersionDefinition version{"E-R1", "R1.jpg-ext", utc("2020-01-01 12:00:00.800"), {}};
    auto built = LastRepresentationEdits::fromVersion(version);
    EXPECT_FALSE(built.id);
    EXPECT_FALSE(built.changeTag); // not editable: no tag, so it differs from the stored one
    EXPECT_NE(built, edits[0]);
    version.editable = LastRepresentationEdits::VersionDefinition::Editable{std::nullopt, 3};
    EXPECT_EQ(LastRepresentationEdits::fromVersion(version), edits[0]);

    EXPECT_THROW(read([](Database& db) {
                     return LastRepresentationEdits::decode(
                         *db.fetchOne("SELECT " + LastRepresentationEdits::selectionSQL() + " FROM representation"));
                 }),
                 RowDecodingError);
}

TEST(LastRepresentationEditValues, EqualityToTheWholeSecond) {
    LastRepresentationEdit a{1, "E", utc("2020-01-01 12:00:00.100"), std::nullopt, std::nullopt, "M"};
    auto b = a;
    b.id = 2;
    b.lastEditedDate = utc("2020-01-01 12:00:00.500");
    EXPECT_EQ(a, b);
    a.lastEditedDate = utc("2020-01-01 12:00:00.900");
    b.lastEditedDate = utc("2020-01-01 12:00:01.100");
    EXPECT_NE(a, b);
    b = a;
    b.changeTag = 0;
    EXPECT_NE(a, b);
}
