#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/KeyedCoding.h"
#include "Persistence/Models/App/Master/Instant.h"
#include "Persistence/Models/App/Master/LastMasterEdit.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Master/MinimumMaster.h"
#include "Persistence/Models/App/Metadata/EXIF.h"
#include "Persistence/Models/App/Metadata/IPTC.h"
#include "Persistence/Models/App/Metadata/LookupRecords.h"
#include "Persistence/Models/App/Metadata/Metadata.h"
#include "Persistence/Models/App/Metadata/MetadataDetails.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

namespace {

// A catalog database brought to the current schema by our own migrator, with
// one volume, source and path location for masters to point at.
class MigratedCatalog : public ::testing::Test {
protected:
    template <typename F> auto write(F&& f) {
        return connection->dbPool().write([&](Database& db) { return f(db); });
    }
    template <typename F> auto read(F&& f) {
        return connection->dbPool().read([&](Database& db) { return f(db); });
    }

    void SetUp() override {
        connection =
            GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
        std::exception_ptr error;
        GRDBMigrator migrator(connection, DatabasesSettings::makeApp());
        migrator.scheduleStructureAndDataMigrations([&](std::exception_ptr e) { error = e; })();
        ASSERT_FALSE(error);
        write([](Database& db) {
            db.execute("INSERT INTO volume (id, uuid, name, url) VALUES (1, 'VOL', 'Disk', "
                       "'file:///Volumes/Disk/')");
            db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid) "
                       "VALUES (1, 'LR', 1, 'file:///cat.lrcat', 1, 1, 'S1')");
            db.execute(
                "INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (1, 'LOC', 1, 'Photos')");
        });
    }

    Master newMaster(const std::string& path = "IMG_1.jpg") {
        Master m;
        m.masterPath = path;
        m.sourceId = 1;
        m.volumeId = 1;
        m.locationId = 1;
        return m;
    }

    std::int64_t insertMetadata(Database& db) {
        Metadata metadata;
        insert(db, metadata);
        return *metadata.id;
    }

    // A version row with placeholder values in every mandatory column.
    static void insertRepresentation(Database& db, std::int64_t id, std::int64_t masterId,
                                     std::int64_t metadataId) {
        std::string columns = "id, masterId, sourceId, metadataId", marks = "?, ?, 1, ?";
        StatementArguments args = arguments(id, masterId, metadataId);
        for (const auto& c : db.columns("representation")) {
            if (!c.notNull || c.defaultValue || columns.find(c.name) != std::string::npos)
                continue;
            columns += ", " + quoteIdentifier(c.name);
            marks += ", ?";
            args.push_back(c.type == "TEXT" ? toDatabaseValue(c.name + std::to_string(id))
                                            : toDatabaseValue(0));
        }
        db.execute("INSERT INTO representation (" + columns + ") VALUES (" + marks + ")", args);
    }

    TempDir dir;
    std::shared_ptr<GRDBConnection> connection;
};

} // namespace

// ---- Master

TEST_F(MigratedCatalog, MasterSelectionIsTheThirtyOneColumnsInColumnOrder) {
    std::vector<std::string> expected{"id",
                                      "externalId",
                                      "internalUuid",
                                      "captureDate",
                                      "locationId",
                                      "masterPath",
                                      "referenced",
                                      "thumbnailPath",
                                      "miniThumbnailPath",
                                      "previewPath",
                                      "rotation",
                                      "fileWidth",
                                      "fileHeight",
                                      "pixelWidth",
                                      "pixelHeight",
                                      "pHash",
                                      "instantScoreReliability",
                                      "metadataId",
                                      "instantId",
                                      "sourceId",
                                      "volumeId",
                                      "originalName",
                                      "status",
                                      "lastEditedDate",
                                      "lastMetadataSyncDate",
                                      "changeTag",
                                      "orientation",
                                      "mediaFileType",
                                      "videoPath",
                                      "duration",
                                      "fsFolderID"};
    std::vector<std::string> actual(Master::selectedColumns().begin(), Master::selectedColumns().end());
    EXPECT_EQ(actual, expected);
    // The physical order of the migrated table differs (appended columns), so a
    // positional decoding of SELECT * would read the wrong values.
    auto physical = read([](Database& db) { return db.columns("master"); });
    EXPECT_EQ(physical[22].name, "lastEditedDate");
    EXPECT_EQ(expected[22], "status");
}

TEST_F(MigratedCatalog, MasterDecodesEveryPositionFromTheMigratedTable) {
    write([](Database& db) {
        db.execute(
            "INSERT INTO master (id, externalId, internalUuid, captureDate, locationId, masterPath, "
            "referenced, thumbnailPath, miniThumbnailPath, previewPath, rotation, fileWidth, fileHeight, "
            "pixelWidth, pixelHeight, pHash, instantScoreReliability, instantId, sourceId, volumeId, "
            "originalName, lastEditedDate, lastMetadataSyncDate, changeTag, status, orientation, "
            "alternateMasterUuid, parentMasterUuid, parentVersionUuid, mediaFileType, videoPath, duration) "
            "VALUES (7, 'EXT', 'INT', '2021-05-06 07:08:09.000', 1, 'a/b.MOV', 1, '/t.jpg', '/m.jpg', "
            "'/p.jpg', 90, 6000, 4000, 3000, 2000, -5, 0.5, -1, 1, 1, 'orig.MOV', "
            "'2022-01-01 00:00:00.000', '2022-01-02 00:00:00.000', 42, 3, 6, 'ALT', 'PM', 'PV', 1, "
            "'/v.mov', 12.5)");
    });
    auto m = read([](Database& db) { return fetchOne<Master>(db, std::int64_t(7)); });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->externalId, "EXT");
    EXPECT_EQ(m->internalUuid, "INT");
    EXPECT_EQ(m->captureDate, Platform::dateFromDatabaseString("2021-05-06 07:08:09.000"));
    EXPECT_EQ(m->locationId, 1);
    EXPECT_EQ(m->masterPath, "a/b.MOV");
    EXPECT_EQ(m->referenced, true);
    EXPECT_EQ(m->thumbnailPath, "/t.jpg");
    EXPECT_EQ(m->miniThumbnailPath, "/m.jpg");
    EXPECT_EQ(m->previewPath, "/p.jpg");
    EXPECT_EQ(m->rotation, 90);
    EXPECT_EQ(m->fileWidth, 6000);
    EXPECT_EQ(m->fileHeight, 4000);
    EXPECT_EQ(m->pixelWidth, 3000);
    EXPECT_EQ(m->pixelHeight, 2000);
    EXPECT_EQ(m->pHash, -5);
    EXPECT_EQ(m->instantScoreReliability, 0.5);
    EXPECT_EQ(m->metadataId, std::nullopt);
    EXPECT_EQ(m->instantId, -1);
    EXPECT_EQ(m->sourceId, 1);
    EXPECT_EQ(m->volumeId, 1);
    EXPECT_EQ(m->originalName, "orig.MOV");
    EXPECT_EQ(m->status, RecordStatus::unsynchronized);
    EXPECT_EQ(m->lastEditedDate, Platform::dateFromDatabaseString("2022-01-01 00:00:00.000"));
    EXPECT_EQ(m->lastMetadataSyncDate, Platform::dateFromDatabaseString("2022-01-02 00:00:00.000"));
    EXPECT_EQ(m->changeTag, 42);
    EXPECT_EQ(m->orientation, 6u);
    EXPECT_EQ(m->mediaFileType, MediaFileTypes::video);
    EXPECT_EQ(m->videoPath, "/v.mov");
    EXPECT_EQ(m->duration, 12.5);
    EXPECT_EQ(m->fsFolderID, std::nullopt);
    // Not selected: absent even though the row holds them.
    EXPECT_EQ(m->alternateMasterUuid, std::nullopt);
    EXPECT_EQ(m->parentMasterUuid, std::nullopt);
    EXPECT_EQ(m->parentVersionUuid, std::nullopt);
}

TEST_F(MigratedCatalog, UpdatingAMasterReadThroughTheSelectionKeepsThePairingColumns) {
    write([](Database& db) {
        db.execute(
            "INSERT INTO master (id, externalId, internalUuid, fileWidth, fileHeight, pixelWidth, "
            "pixelHeight, sourceId, volumeId, alternateMasterUuid, parentMasterUuid, parentVersionUuid) "
            "VALUES (3, 'E', 'I', 1, 1, 1, 1, 1, 1, 'ALT', 'PM', 'PV')");
    });
    write([](Database& db) {
        auto m = *fetchOne<Master>(db, std::int64_t(3));
        m.masterPath = "renamed.jpg";
        updateMaster(db, m);
    });
    auto row = read([](Database& db) {
        return *db.fetchOne("SELECT masterPath, alternateMasterUuid, parentMasterUuid, parentVersionUuid "
                            "FROM master WHERE id = 3");
    });
    EXPECT_EQ(row.get<std::string>(std::size_t(0)), "renamed.jpg");
    EXPECT_EQ(row.get<std::string>(std::size_t(1)), "ALT");
    EXPECT_EQ(row.get<std::string>(std::size_t(2)), "PM");
    EXPECT_EQ(row.get<std::string>(std::size_t(3)), "PV");
    // A value the caller sets is written.
    write([](Database& db) {
        auto m = *fetchOne<Master>(db, std::int64_t(3));
        m.parentMasterUuid = "NEW";
        updateMaster(db, m);
    });
    EXPECT_EQ(read([](Database& db) {
                  return db.fetchValue<std::string>("SELECT parentMasterUuid FROM master WHERE id = 3");
              }),
              "NEW");
}

TEST_F(MigratedCatalog, MasterRoundTripsAndTakesItsRowId) {
    auto original = newMaster("2021/IMG_1.CR2");
    original.captureDate = Platform::dateFromDatabaseString("2021-01-02 03:04:05.678");
    original.orientation = 8;
    original.fsFolderID = std::nullopt;
    original.duration = 3.25;
    original.status = RecordStatus::active;
    write([&](Database& db) { insert(db, original); });
    ASSERT_TRUE(original.id);
    auto back = read([&](Database& db) { return *fetchOne<Master>(db, *original.id); });
    EXPECT_EQ(Platform::JSON(back), Platform::JSON(original));
    // A new master starts with its capture date read done.
    EXPECT_EQ(read([&](Database& db) {
                  return db.fetchValue<std::int64_t>(
                      "SELECT captureDateRereadPending FROM master WHERE id = ?", arguments(*original.id));
              }),
              0);
    // The keyed form round-trips too, and requires its mandatory keys.
    auto json = Platform::JSON(original);
    EXPECT_EQ(Platform::JSON(json.get<Master>()), json);
    json.erase("mediaFileType");
    EXPECT_THROW(json.get<Master>(), Platform::DecodingError);
}

TEST_F(MigratedCatalog, MasterRowsThatCannotDecodeAreErrors) {
    write([](Database& db) {
        db.execute("INSERT INTO master (id, externalId, internalUuid, fileWidth, fileHeight, pixelWidth, "
                   "pixelHeight, sourceId, volumeId, mediaFileType, orientation, status) "
                   "VALUES (1, 'E', 'I', 1, 1, 1, 1, 1, 1, 2, 1, 2), (2, 'E2', 'I2', 1, 1, 1, 1, 1, 1, 0, "
                   "4294967296, 2), (3, 'E3', 'I3', 1, 1, 1, 1, 1, 1, 0, 1, 9)");
    });
    // An unknown media type reads as an image.
    EXPECT_EQ(read([](Database& db) { return fetchOne<Master>(db, std::int64_t(1)); })->mediaFileType,
              MediaFileTypes::image);
    EXPECT_THROW(read([](Database& db) { return fetchOne<Master>(db, std::int64_t(2)); }), RowDecodingError);
    EXPECT_THROW(read([](Database& db) { return fetchOne<Master>(db, std::int64_t(3)); }), RowDecodingError);
    EXPECT_THROW(read([](Database& db) {
                     return fetchAllSQL<Master>(db, "SELECT id, externalId, internalUuid FROM master");
                 }),
                 RowDecodingError);
}

TEST_F(MigratedCatalog, MasterConstraintsOfTheSchema) {
    write([&](Database& db) {
        auto first = newMaster("a.jpg");
        first.internalUuid = "SAME";
        insert(db, first);
        auto second = newMaster("b.jpg");
        second.internalUuid = "SAME";
        insert(db, second);
        EXPECT_EQ(fetchCount<Master>(db), 1);
        EXPECT_EQ(fetchAll<Master>(db).front().masterPath, "b.jpg");
        // A NULL written into instantId becomes the default instant.
        auto stored = fetchAll<Master>(db).front();
        stored.instantId = std::nullopt;
        updateMaster(db, stored);
        EXPECT_EQ(fetchAll<Master>(db).front().instantId, -1);
        db.execute("DELETE FROM pathLocation WHERE id = 1");
        EXPECT_EQ(fetchAll<Master>(db).front().locationId, std::nullopt);
    });
}

TEST(MasterValues, EqualityIsByInternalUuid) {
    Master a, b;
    EXPECT_NE(a.internalUuid, b.internalUuid);
    EXPECT_NE(a, b);
    b.internalUuid = a.internalUuid;
    b.masterPath = "other.jpg";
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.instantId, -1);
    EXPECT_EQ(a.status, RecordStatus::synchronized);
    EXPECT_EQ(a.referenced, std::nullopt);
}

TEST(MasterValues, DerivedValues) {
    struct Case {
        std::optional<std::uint32_t> orientation;
        std::optional<std::int64_t> rotation;
        std::optional<std::uint32_t> valid;
        EXIFOrientation exif;
    };
    for (const auto& c : std::vector<Case>{{9, 270, std::nullopt, EXIFOrientation::LeftBottom},
                                           {6, 180, 6, EXIFOrientation::RightTop},
                                           {std::nullopt, 90, std::nullopt, EXIFOrientation::RightTop},
                                           {std::nullopt, 180, std::nullopt, EXIFOrientation::BottomRight},
                                           {std::nullopt, 450, std::nullopt, EXIFOrientation::TopLeft},
                                           {0, std::nullopt, std::nullopt, EXIFOrientation::TopLeft}}) {
        Master m;
        m.orientation = c.orientation;
        m.rotation = c.rotation;
        EXPECT_EQ(m.validOrientation(), c.valid);
        EXPECT_EQ(m.exifOrientation(), c.exif);
    }
    Master m;
    m.fileWidth = 4000;
    m.fileHeight = 3000;
    EXPECT_EQ(m.formatDescription(), "unknown (4000 x 3000px)");
    EXPECT_EQ(m.fileName(), std::nullopt);
    m.masterPath = "a/b/c.jpg";
    m.fileWidth = 6000;
    m.fileHeight = 4000;
    EXPECT_EQ(m.formatDescription(), "jpg (6000 x 4000px)");
    EXPECT_EQ(m.displayName(), "c.jpg");
    m.masterPath = "a/README";
    EXPECT_EQ(m.formatDescription(), " (6000 x 4000px)");
    m.originalName = "Original.JPG";
    EXPECT_EQ(m.displayName(), "Original.JPG");
    EXPECT_EQ(m.pixelSize(), (Master::Size{0, 0}));
}

// ---- Metadata and social rows

TEST_F(MigratedCatalog, MetadataRoundTripAndDefaultsForNullColumns) {
    Metadata m;
    m.title = "T";
    m.caption = "C";
    m.rights = "R";
    m.creator = "Me";
    m.usageTerms = "U";
    m.rating = 7;
    m.favorite = true;
    m.colorTag = PhotoColorTag::brown;
    m.flagStatus = PhotoStatusFlag::rejected;
    m.fileSize = 1234;
    m.fileFormat = ImageType::JXL;
    m.videoFormat = VideoType::HEVC;
    write([&](Database& db) { insert(db, m); });
    auto back = read([&](Database& db) { return *fetchOne<Metadata>(db, *m.id); });
    EXPECT_EQ(Platform::JSON(back), Platform::JSON(m));
    EXPECT_EQ(read([&](Database& db) {
                  return db.fetchValue<std::string>("SELECT fileFormat FROM metadata WHERE id = ?",
                                                    arguments(*m.id));
              }),
              "JPEG XL");

    write([](Database& db) {
        db.execute(
            "INSERT INTO metadata (id, externalId, rating, favorite, colorTag, flagStatus, fileFormat) "
            "VALUES (50, 'X', NULL, NULL, NULL, NULL, NULL)");
    });
    auto defaults = read([](Database& db) { return *fetchOne<Metadata>(db, std::int64_t(50)); });
    EXPECT_EQ(defaults.rating, 0);
    EXPECT_FALSE(defaults.favorite);
    EXPECT_EQ(defaults.colorTag, PhotoColorTag::clear);
    EXPECT_EQ(defaults.flagStatus, PhotoStatusFlag::none);
    EXPECT_EQ(defaults.fileFormat, ImageType::Unknown);
    EXPECT_EQ(defaults.videoFormat, VideoType::Unknown); // the column default
}

TEST_F(MigratedCatalog, MetadataWithAValueThatIsNoCaseFailsToDecode) {
    for (const char* bad : {"colorTag = 11", "flagStatus = 2", "fileFormat = 'JPG'", "videoFormat = 'mov'"}) {
        write([&](Database& db) {
            db.execute("DELETE FROM metadata");
            db.execute("INSERT INTO metadata (id, externalId) VALUES (1, 'X')");
            db.execute(std::string("UPDATE metadata SET ") + bad);
        });
        EXPECT_THROW(read([](Database& db) { return fetchOne<Metadata>(db, std::int64_t(1)); }),
                     RowDecodingError)
            << bad;
    }
}

TEST(MetadataValues, KeyedFormDefaultsAndFreshIdentifiers) {
    auto a = Platform::JSON::object().get<Metadata>();
    auto b = Platform::JSON::object().get<Metadata>();
    EXPECT_NE(a.externalId, b.externalId);
    EXPECT_EQ(a.externalId.size(), 36u);
    EXPECT_EQ(a.rating, 0);
    auto j = Platform::JSON(a);
    EXPECT_FALSE(j.contains("title"));
    EXPECT_TRUE(j.contains("videoFormat"));
    EXPECT_THROW((Platform::JSON{{"colorTag", 11}}.get<Metadata>()), Platform::DecodingError);
    EXPECT_EQ((Platform::JSON{{"flagStatus", -1}}.get<Metadata>().flagStatus), PhotoStatusFlag::rejected);
}

TEST(ImageTypeCodes, NumericCodesAndRawTexts) {
    EXPECT_EQ(imageTypeFromNumericCode(11), ImageType::Unknown);
    EXPECT_EQ(imageTypeFromNumericCode(18), ImageType::VESPIRO);
    EXPECT_EQ(toString(ImageType::VESPIRO), "RVS");
    EXPECT_EQ(imageTypeFromNumericCode(21), ImageType::EIP);
    EXPECT_EQ(imageTypeFromNumericCode(17), ImageType::PSB);
    for (std::int64_t bad : {0, 24, -1})
        EXPECT_EQ(imageTypeFromNumericCode(bad), std::nullopt);
    for (int code = 1; code <= 23; ++code)
        EXPECT_EQ(numericCode(*imageTypeFromNumericCode(code)), code);
    EXPECT_EQ(toString(ImageType::JPG), "JPEG");
    EXPECT_EQ(imageTypeFromString("JPEG XL"), ImageType::JXL);
    EXPECT_EQ(imageTypeFromString("JPG"), std::nullopt);
}

TEST_F(MigratedCatalog, SocialMetadataOnePerMetadataRowAndDeletedWithIt) {
    write([&](Database& db) {
        auto metadataId = insertMetadata(db);
        SocialMetadata first(1, 2, "https://example.org/p/1");
        first.metadataId = metadataId;
        insert(db, first);
        SocialMetadata second(5, 6, std::nullopt);
        second.metadataId = metadataId;
        insert(db, second);
        auto rows = fetchAll<SocialMetadata>(db);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front(), second);
        auto m = newMaster();
        insert(db, m);
        insertRepresentation(db, 9, *m.id, metadataId);
        EXPECT_EQ(socialMetadataOfRepresentation(db, 9), second);
        EXPECT_EQ(socialMetadataOfRepresentation(db, 10), std::nullopt);
        deleteOne<Metadata>(db, metadataId);
        EXPECT_EQ(fetchCount<SocialMetadata>(db), 0);
        EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT metadataId FROM representation WHERE id = 9"),
                  std::nullopt);
    });
    SocialMetadata a(1, 2, "x"), b(1, 2, "y");
    EXPECT_NE(a, b);
    EXPECT_EQ(Platform::JSON(a).get<SocialMetadata>(), a);
}

// ---- Lookups

TEST_F(MigratedCatalog, LookupRowsAreFoundByValueAndInsertedOnce) {
    write([](Database& db) {
        auto canon = findOrInsert(db, *makeCameraMaker("Canon"));
        auto padded = findOrInsert(db, *makeCameraMaker(" Canon\t"));
        EXPECT_EQ(padded.id, canon.id);
        auto upper = findOrInsert(db, *makeCameraMaker("CANON"));
        EXPECT_NE(upper.id, canon.id);
        auto lens = findOrInsert(db, *makeCameraLens(" 50mm"));
        auto bareLens = findOrInsert(db, *makeCameraLens("50mm"));
        EXPECT_NE(lens.id, bareLens.id);
        EXPECT_EQ(findOrInsert(db, ISO{std::nullopt, 400}).id, findOrInsert(db, *makeISO(400)).id);
        EXPECT_EQ(findOrInsertId(db, makeISO(std::nullopt)), std::nullopt);

        // The row an EXIF row points at survives a second writer of the same text.
        auto metadataId = EXIF().metadataId; // absent
        EXPECT_FALSE(metadataId);
        Metadata metadata;
        insert(db, metadata);
        EXIF exif;
        exif.metadataId = metadata.id;
        exif.cameraMakerId = canon.id;
        insert(db, exif);
        findOrInsert(db, *makeCameraMaker("Canon"));
        EXPECT_EQ(fetchOne<EXIF>(db, *exif.id)->cameraMakerId, canon.id);
        EXPECT_EQ(fetchCount<CameraMaker>(db), 2);
    });
    EXPECT_EQ(makeCameraMaker(" \t"), (CameraMaker{std::nullopt, ""}));
    EXPECT_EQ(makeCameraMaker("\u2003Nikon\u00A0")->maker, "Nikon");
    EXPECT_EQ(makeCameraMaker("Nikon\n")->maker, "Nikon\n");
    EXPECT_EQ(makeCameraMaker(std::nullopt), std::nullopt);
}

TEST(LookupValues, EqualityIsByValue) {
    EXPECT_EQ((City{1, "Paris"}), (City{std::nullopt, "Paris"}));
    EXPECT_NE((City{1, "Paris"}), (City{1, "paris"}));
    EXPECT_EQ((ISO{1, 100}), (ISO{2, 100}));
    GPS a, b;
    a.externalId = b.externalId = "G";
    a.latitude = 1;
    EXPECT_EQ(a, b);
    auto j = keyedJSON(City{std::nullopt, "Lyon"});
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(fromKeyedJSON<City>(j), (City{std::nullopt, "Lyon"}));
    EXPECT_THROW(fromKeyedJSON<City>(Platform::JSON::object()), Platform::DecodingError);
}

TEST(GPSValues, SignsFromReferences) {
    struct Case {
        std::optional<ExifGPS::LongitudeRef> lonRef;
        std::optional<ExifGPS::LatitudeRef> latRef;
        double lon, lat;
    };
    for (const auto& c :
         std::vector<Case>{{ExifGPS::LongitudeRef::W, ExifGPS::LatitudeRef::S, -2.35, -48.85},
                           {ExifGPS::LongitudeRef::E, ExifGPS::LatitudeRef::N, 2.35, 48.85}}) {
        ExifGPS group;
        group._longitude = 2.35;
        group._latitude = 48.85;
        group._longitudeRef = c.lonRef;
        group._latitudeRef = c.latRef;
        auto gps = GPS::make("X", group);
        EXPECT_EQ(gps->longitude, c.lon);
        EXPECT_EQ(gps->latitude, c.lat);
    }
    ExifGPS noRef;
    noRef._longitude = -3.5;
    noRef._imgDirection = 90;
    auto gps = *GPS::make("X", noRef);
    EXPECT_EQ(gps.longitude, -3.5);
    EXPECT_EQ(gps.imgDirection, 90);
    EXPECT_EQ(gps.imgDirectionRef, std::nullopt);
    EXPECT_EQ(GPS::make("X", std::nullopt), std::nullopt);

    gps.imgDirectionRef = "M";
    auto again = *GPS::make("X", gps.exifGPS());
    EXPECT_EQ(again.imgDirectionRef, "T");
    gps.imgDirection = std::nullopt;
    EXPECT_EQ(GPS::make("X", gps.exifGPS())->imgDirectionRef, std::nullopt);
    EXPECT_DOUBLE_EQ(*ExifGPS(std::nullopt, std::nullopt, std::nullopt, -90.5)._imgDirection, 269.5);
}

// ---- EXIF and IPTC rows

TEST_F(MigratedCatalog, EXIFRoundTripWithEnumerationsAndReferences) {
    write([&](Database& db) {
        EXIF unattached;
        EXPECT_THROW(insert(db, unattached), DatabaseError);

        EXIF e;
        e.metadataId = insertMetadata(db);
        e.captureDate = Platform::dateFromDatabaseString("2020-02-03 04:05:06.007");
        e.captureDateOffset = 3600;
        e.cameraMakerId = findOrInsert(db, *makeCameraMaker("Canon")).id;
        e.cameraLensInfoString = "24/1 70/1 0/0 0/0";
        e.focalLength = 35;
        e.aperture = 2.8;
        e.exposureTime = 0.004;
        e.exposureTimeString = "1/250";
        e.isoId = findOrInsert(db, ISO{std::nullopt, 200}).id;
        e.exposureMode = EXIFExposureMode::AutoBracket;
        e.exposureProgram = EXIFExposureProgram::LandscapeMode;
        e.meteringMode = EXIFMeteringMode::Other;
        e.whiteBalance = EXIFLightSource::OtherLightSource;
        e.whiteBalanceMode = EXIFWhiteBalance::Manual;
        e.flashCode = EXIFFlashCode::AutoFiredRedEyeReductionReductionReturnLightDetected;
        e.flashFired = true;
        e.pixelWidth = 4000;
        e.fps = 29.97;
        e.videoCodec = "hvc1";
        insert(db, e);
        auto back = *fetchOne<EXIF>(db, *e.id);
        EXPECT_EQ(Platform::JSON(back), Platform::JSON(e));
        EXPECT_EQ(Platform::JSON(e).get<EXIF>().exposureMode, EXIFExposureMode::AutoBracket);
    });
}

TEST_F(MigratedCatalog, EXIFValuesThatAreNoCaseOrNoDateReadAsAbsent) {
    write([&](Database& db) {
        auto metadataId = insertMetadata(db);
        db.execute("INSERT INTO exif (id, externalId, metadataId, whiteBalance, meteringMode, flashCode, "
                   "exposureProgram, exposureMode, whiteBalanceMode, captureDate) "
                   "VALUES (1, 'E', ?, 16, 7, 2, 9, 3, 2, 'not a date')",
                   arguments(metadataId));
    });
    auto e = *read([](Database& db) { return fetchOne<EXIF>(db, std::int64_t(1)); });
    EXPECT_EQ(e.whiteBalance, std::nullopt);
    EXPECT_EQ(e.meteringMode, std::nullopt);
    EXPECT_EQ(e.flashCode, std::nullopt);
    EXPECT_EQ(e.exposureProgram, std::nullopt);
    EXPECT_EQ(e.exposureMode, std::nullopt);
    EXPECT_EQ(e.whiteBalanceMode, std::nullopt);
    EXPECT_EQ(e.captureDate, std::nullopt);
    // A row without the later columns (an older schema) reads them as absent.
    auto old = EXIF::decode(Row{{"externalId", DatabaseValue(DatabaseValue::Storage(std::string("X")))}});
    EXPECT_EQ(old.videoCodec, std::nullopt);
    EXPECT_EQ(old.captureDateOffset, std::nullopt);
    EXPECT_THROW(EXIF::decode(Row{{"id", DatabaseValue()}}), RowDecodingError);
}

TEST_F(MigratedCatalog, DeletingLookupOrMetadataRowsFollowsTheForeignKeys) {
    write([&](Database& db) {
        auto metadataId = insertMetadata(db);
        auto paris = findOrInsert(db, City{std::nullopt, "Paris"});
        IPTC i;
        i.metadataId = metadataId;
        i.contactCityId = paris.id;
        i.imageCityId = paris.id;
        i.contentKeywords = IPTC::joinedList(std::vector<std::string>{"a", "b", "c"});
        insert(db, i);
        EXIF e;
        e.metadataId = metadataId;
        e.cameraLensId = findOrInsert(db, CameraLens{std::nullopt, "L"}).id;
        e.focalLength = 50;
        insert(db, e);
        deleteOne<CameraLens>(db, *e.cameraLensId);
        auto afterLens = *fetchOne<EXIF>(db, *e.id);
        EXPECT_EQ(afterLens.cameraLensId, std::nullopt);
        EXPECT_EQ(afterLens.focalLength, 50);
        deleteOne<City>(db, *paris.id);
        auto afterCity = *fetchOne<IPTC>(db, *i.id);
        EXPECT_EQ(afterCity.contactCityId, std::nullopt);
        EXPECT_EQ(afterCity.imageCityId, std::nullopt);
        EXPECT_EQ(afterCity.contentKeywords, "a, b, c");
        deleteOne<Metadata>(db, metadataId);
        EXPECT_EQ(fetchCount<EXIF>(db), 0);
        EXPECT_EQ(fetchCount<IPTC>(db), 0);
    });
}

TEST_F(MigratedCatalog, IPTCRoundTripAndIdentity) {
    write([&](Database& db) {
        IPTC unattached;
        EXPECT_THROW(insert(db, unattached), DatabaseError);
        IPTC i;
        i.metadataId = insertMetadata(db);
        i.contactCreator = "A, B";
        i.imageDateCreated = Platform::dateFromDatabaseString("2019-12-31 23:59:59.000");
        i.imageCountryIsoCode = "FRA";
        i.copyrightInfoUrl = "https://example.org";
        i.contactPostalCodeId = findOrInsert(db, PostalCode{std::nullopt, "75001"}).id;
        insert(db, i);
        auto back = *fetchOne<IPTC>(db, *i.id);
        EXPECT_EQ(Platform::JSON(back), Platform::JSON(i));
        EXPECT_EQ(Platform::JSON(i).get<IPTC>().imageDateCreated, i.imageDateCreated);
        auto j = Platform::JSON(i);
        EXPECT_FALSE(j.contains("contentKeywords"));

        j.erase("externalId");
        EXPECT_THROW(j.get<IPTC>(), Platform::DecodingError);
    });
    IPTC a, b;
    EXPECT_NE(a, b);
    b.externalId = a.externalId;
    b.contentKeywords = "x";
    EXPECT_EQ(a, b);
    EXPECT_EQ(IPTC::joinedList(std::vector<std::string>{"one"}), "one");
    EXPECT_EQ(IPTC::joinedList(std::vector<std::string>{}), "");
    EXPECT_EQ(IPTC::joinedList(std::nullopt), std::nullopt);
}

// ---- Joined read models

TEST_F(MigratedCatalog, MetadataDetailsDecodeFromTheirScopes) {
    write([&](Database& db) {
        Metadata metadata;
        metadata.fileSize = 1500000;
        insert(db, metadata);
        auto bare = newMaster("bare.jpg");
        insert(db, bare);
        insertRepresentation(db, 1, *bare.id, *metadata.id);

        Metadata full;
        full.fileSize = 2000;
        insert(db, full);
        EXIF exif;
        exif.metadataId = full.id;
        exif.isoId = findOrInsert(db, ISO{std::nullopt, 800}).id;
        exif.cameraModelId = findOrInsert(db, CameraModel{std::nullopt, "EOS R5"}).id;
        GPS gps;
        gps.externalId = "G";
        gps.latitude = 48.85;
        insert(db, gps);
        exif.gpsId = gps.id;
        exif.aperture = 1.9999;
        exif.focalLength = 1.9999;
        exif.pixelWidth = 6000;
        exif.pixelHeight = 4000;
        exif.exposureTimeString = "1/250";
        exif.whiteBalance = EXIFLightSource::Daylight;
        insert(db, exif);
        IPTC iptc;
        iptc.metadataId = full.id;
        iptc.contactCityId = findOrInsert(db, City{std::nullopt, "Paris"}).id;
        iptc.imageCountryId = findOrInsert(db, Country{std::nullopt, "France"}).id;
        insert(db, iptc);
        SocialMetadata social(3, 4, std::nullopt);
        social.metadataId = full.id;
        insert(db, social);
        VideoMetadataEx video;
        video.metadataId = full.id;
        video.clipName = std::string("A001_C002");
        video.pixelWidth = 3840;
        insert(db, video);
        auto master = newMaster("full.jpg");
        insert(db, master);
        insertRepresentation(db, 2, *master.id, *full.id);
    });

    auto bare = read([](Database& db) { return MetadataDetails::fetchForRepresentation(db, 1); });
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->exifDetails);
    EXPECT_FALSE(bare->iptcDetails);
    EXPECT_FALSE(bare->socialMetadata);
    EXPECT_FALSE(bare->videoMetadata);
    EXPECT_EQ(bare->displayFileSize(), "1.5 MB");
    for (const auto& text :
         {bare->displayDimensions(), bare->displayISO(), bare->displayAperture(), bare->displayExposureTime(),
          bare->displayColorTemperature(), bare->displayDuration()})
        EXPECT_EQ(text, "-");
    EXPECT_FALSE(Platform::JSON(*bare).contains("exifDetails"));

    auto full = read([](Database& db) { return MetadataDetails::fetchForRepresentation(db, 2); });
    ASSERT_TRUE(full && full->exifDetails && full->iptcDetails && full->socialMetadata && full->videoMetadata);
    EXPECT_EQ(full->metadata.fileSize, 2000);
    EXPECT_EQ(full->videoMetadata->clipName, "A001_C002");
    EXPECT_EQ(full->videoMetadata->pixelWidth, 3840);
    EXPECT_EQ(full->videoMetadata->metadataId, full->metadata.id);
    const auto& e = *full->exifDetails;
    EXPECT_EQ(e.iso, (ISO{std::nullopt, 800}));
    EXPECT_EQ(e.cameraModel->model, "EOS R5");
    EXPECT_EQ(e.gps->latitude, 48.85);
    EXPECT_EQ(e.gps->externalId, "G");
    EXPECT_EQ(e.exif.externalId.size(), 36u);
    EXPECT_FALSE(e.cameraMaker);
    EXPECT_FALSE(e.cameraLens);
    EXPECT_EQ(full->iptcDetails->contactCity->name, "Paris");
    EXPECT_EQ(full->iptcDetails->imageCountry->name, "France");
    EXPECT_FALSE(full->iptcDetails->imageCity);
    EXPECT_FALSE(full->iptcDetails->contactCountry);
    EXPECT_EQ(full->socialMetadata->likesCount, 3);
    EXPECT_EQ(full->displayISO(), "ISO 800");
    EXPECT_EQ(full->displayAperture(), "\u0192/1.999");
    EXPECT_EQ(full->displayFocalLength(), "2.0 mm");
    EXPECT_EQ(full->displayDimensions(), "6000x4000");
    EXPECT_EQ(full->displayExposureTime(), "1/250s");
    EXPECT_EQ(full->displayColorTemperature(), "5200K");
    EXPECT_EQ(full->displayFileSize(), "2 KB");

    auto json = Platform::JSON(*full);
    EXPECT_FALSE(json["exifDetails"].contains("cameraMaker"));
    auto back = json.get<MetadataDetails>();
    EXPECT_EQ(back.exifDetails->iso, e.iso);
    EXPECT_EQ(back.iptcDetails->contactCity, full->iptcDetails->contactCity);
    EXPECT_EQ(back.videoMetadata, full->videoMetadata);
    EXPECT_EQ(Platform::JSON(back), json);

    // A member that is present but does not decode fails the whole value.
    write([](Database& db) { db.execute("UPDATE metadata SET colorTag = 11 WHERE id = 2"); });
    EXPECT_THROW(read([](Database& db) { return MetadataDetails::fetchForRepresentation(db, 2); }),
                 RowDecodingError);
}

// ---- Instants and minimum masters

TEST_F(MigratedCatalog, InstantsKeepTheirPosterUnlessOneIsGiven) {
    write([&](Database& db) {
        auto stored = fetchOne<Instant>(db, Instant::defaultInstantId);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isDefaultInstant());
        EXPECT_EQ(*stored, Instant::defaultInstant());

        auto master = newMaster();
        insert(db, master);
        insertRepresentation(db, 4, *master.id, insertMetadata(db));
        db.execute("UPDATE representation SET internalUuid = 'POSTER' WHERE id = 4");
        std::string posterUuid = "POSTER";
        Instant instant{std::nullopt, Instant::Status::needValidation, posterUuid};
        insert(db, instant);
        ASSERT_TRUE(instant.id);
        Instant withoutPoster{instant.id, Instant::Status::valid, std::nullopt};
        updateInstant(db, withoutPoster);
        auto back = *fetchOne<Instant>(db, *instant.id);
        EXPECT_EQ(back.status, Instant::Status::valid);
        EXPECT_EQ(back.posterUuid, posterUuid);
        db.execute("DELETE FROM representation WHERE id = 4");
        EXPECT_EQ(fetchOne<Instant>(db, *instant.id)->posterUuid, std::nullopt);

        db.execute("UPDATE instant SET status = 4 WHERE id = ?", arguments(*instant.id));
        EXPECT_THROW(fetchOne<Instant>(db, *instant.id), RowDecodingError);
    });
    EXPECT_EQ(Instant::statusFromRaw(3), Instant::Status::needValidation);
    EXPECT_EQ(Instant::statusFromRaw(4), std::nullopt);
    EXPECT_EQ(Instant::statusFromRaw(-1), std::nullopt);
    Instant unsaved;
    EXPECT_FALSE(unsaved.isNewInstantPlaceholder());
    EXPECT_TRUE(Instant::newInstantPlaceholder().isNewInstantPlaceholder());
    auto j = Platform::JSON(Instant{std::nullopt, Instant::Status::noThumbnail, std::nullopt});
    EXPECT_EQ(j, (Platform::JSON{{"status", 1}}));
    EXPECT_EQ(j.get<Instant>().status, Instant::Status::noThumbnail);
}

TEST_F(MigratedCatalog, DeletingAnInstantMovesItsMastersToTheDefaultInstant) {
    std::int64_t instantId = 0;
    write([&](Database& db) {
        Instant instant{std::nullopt, Instant::Status::valid, std::nullopt};
        insert(db, instant);
        instantId = *instant.id;
        for (const char* path : {"a.jpg", "b.jpg", "c.jpg"}) {
            auto m = newMaster(path);
            m.instantId = std::string(path) == "c.jpg" ? Instant::defaultInstantId : instantId;
            insert(db, m);
        }
        db.execute("DELETE FROM instant WHERE id = ?", arguments(instantId));
    });
    read([&](Database& db) {
        EXPECT_FALSE(fetchOne<Instant>(db, instantId));
        EXPECT_EQ(fetchCount<Master>(db), 3);
        for (const auto& m : fetchAll<Master>(db))
            EXPECT_EQ(m.instantId, Instant::defaultInstantId) << *m.masterPath;
        EXPECT_FALSE(db.fetchOne("PRAGMA foreign_key_check"));
    });
}

TEST_F(MigratedCatalog, TheDefaultInstantCannotBeDeleted) {
    write([&](Database& db) {
        auto m = newMaster();
        insert(db, m);
    });
    for (const char* sql : {"DELETE FROM instant WHERE id = -1", "DELETE FROM instant"}) {
        SCOPED_TRACE(sql);
        try {
            write([&](Database& db) { db.execute(sql); });
            ADD_FAILURE() << "the delete went through";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.resultCode(), 19); // SQLITE_CONSTRAINT
            EXPECT_NE(e.message().find("the default instant cannot be deleted"), std::string::npos);
        }
        read([&](Database& db) {
            EXPECT_TRUE(fetchOne<Instant>(db, Instant::defaultInstantId));
            EXPECT_EQ(fetchAll<Master>(db).front().instantId, Instant::defaultInstantId);
        });
    }
}

TEST_F(MigratedCatalog, MinimumMastersReadTheirEightColumnsByName) {
    write([&](Database& db) {
        auto master = newMaster("a/b/c.jpg");
        master.originalName = std::nullopt;
        insert(db, master);
        auto minimum = fetchOne<MinimumMaster>(db, *master.id);
        ASSERT_TRUE(minimum);
        EXPECT_EQ(minimum->internalUuid, master.internalUuid);
        EXPECT_EQ(minimum->instantId, -1);
        EXPECT_EQ(minimum->displayName(), "c.jpg");
        EXPECT_EQ(Platform::JSON(*minimum).get<MinimumMaster>().masterPath, "a/b/c.jpg");
    });
    MinimumMaster fresh;
    EXPECT_EQ(fresh.instantId, -1);
    EXPECT_NE(fresh.externalId, MinimumMaster().externalId);
    EXPECT_THROW(Platform::JSON::object().get<MinimumMaster>(), Platform::DecodingError);
    // A NULL instant stays absent rather than becoming the default instant.
    auto row = Row{{"externalId", toDatabaseValue(std::string("E"))},
                   {"internalUuid", toDatabaseValue(std::string("I"))},
                   {"instantId", DatabaseValue()}};
    EXPECT_EQ(decodeRecord<MinimumMaster>(row).instantId, std::nullopt);
}

// ---- Last-edit snapshots

TEST_F(MigratedCatalog, LastMasterEditsReadTheirSevenColumnsByPosition) {
    auto master = newMaster("a.jpg");
    master.changeTag = 7;
    master.lastEditedDate = Platform::dateFromDatabaseString("2023-04-05 06:07:08.900");
    write([&](Database& db) { insert(db, master); });
    auto edits = read([](Database& db) { return fetchAll<LastMasterEdit>(db); });
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, master.id);
    EXPECT_EQ(edits[0].externalId, master.externalId);
    EXPECT_EQ(edits[0].changeTag, 7);
    EXPECT_EQ(edits[0].locationId, 1);
    EXPECT_EQ(edits[0].masterPath, "a.jpg");
    EXPECT_EQ(edits[0].lastMetadataSyncDate, std::nullopt);
    EXPECT_EQ(edits[0].fullPath, std::nullopt);
}

TEST(LastMasterEditValues, EqualityTruncatesDatesToTheSecond) {
    auto date = *Platform::dateFromDatabaseString("2023-04-05 06:07:08.100");
    auto sameSecond = *Platform::dateFromDatabaseString("2023-04-05 06:07:08.900");
    auto nextSecond = *Platform::dateFromDatabaseString("2023-04-05 06:07:09.000");
    LastMasterEdit a;
    a.externalId = "E";
    a.lastEditedDate = date;
    a.changeTag = 1;
    auto b = a;
    b.lastEditedDate = sameSecond;
    b.masterPath = "other";
    b.fullPath = "/x";
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.fullPathDiffers(b));
    b.lastEditedDate = nextSecond;
    EXPECT_NE(a, b);
    b.lastEditedDate = std::nullopt;
    EXPECT_NE(a, b);
    b = a;
    b.changeTag = std::nullopt;
    EXPECT_NE(a, b);
    a.lastRepresentationsEdits["R"] = {1, "R", date, std::nullopt, 3, "E"};
    auto json = Platform::JSON(a);
    auto back = json.get<LastMasterEdit>();
    EXPECT_EQ(back, a);
    EXPECT_EQ(back.lastRepresentationsEdits.at("R"), a.lastRepresentationsEdits.at("R"));
    EXPECT_FALSE(json.contains("fullPath"));
    json.erase("lastRepresentationsEdits");
    EXPECT_THROW(json.get<LastMasterEdit>(), std::exception);
}

TEST_F(MigratedCatalog, EveryMediaRecordAssociationJoinsOnTheMigratedSchema) {
    struct Case {
        const char* table;
        const Association* association;
        const char* key;
        bool toMany;
    };
    using MA = Master::Associations;
    using IA = Instant::Associations;
    using DA = Metadata::Associations;
    for (const auto& c : std::vector<Case>{{"master", &MA::representations(), "representations", true},
                                           {"master", &MA::source(), "source", false},
                                           {"master", &MA::volume(), "volume", false},
                                           {"master", &MA::pathLocation(), "pathLocation", false},
                                           {"master", &MA::instant(), "instant", false},
                                           {"instant", &IA::poster(), "representation", false},
                                           {"instant", &IA::masters(), "masters", true},
                                           {"instant", &IA::representations(), "representations", true},
                                           {"metadata", &DA::exif(), "exif", false},
                                           {"metadata", &DA::iptc(), "iptc", false},
                                           {"metadata", &DA::socialMetadata(), "socialMetadata", false},
                                           {"metadata", &DA::videoMetadata(), "videoMetadataEx", false},
                                           {"metadata", &DA::representation(), "representation", false},
                                           {"socialMetadata", &SocialMetadata::Associations::metadata(), "metadata",
                                            false}}) {
        SCOPED_TRACE(std::string(c.table) + " -> " + c.key);
        EXPECT_EQ(c.association->key, c.key);
        EXPECT_EQ(c.association->isToMany(), c.toMany);
        read([&](Database& db) {
            db.fetchAll("SELECT * FROM " + quoteIdentifier(c.table) + c.association->joinSQL(c.table, false));
        });
    }

    // An instant reaches the versions of its masters, and its poster by uuid.
    write([&](Database& db) {
        Instant instant{std::nullopt, Instant::Status::valid, std::nullopt};
        insert(db, instant);
        auto m = newMaster();
        m.instantId = instant.id;
        insert(db, m);
        insertRepresentation(db, 1, *m.id, insertMetadata(db));
        insertRepresentation(db, 2, *m.id, insertMetadata(db));
        db.execute("UPDATE representation SET internalUuid = 'V' || id");
        db.execute("UPDATE instant SET posterUuid = 'V1' WHERE id = ?", arguments(*instant.id));
        auto count = [&](const Association& a) {
            return db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM \"instant\"" + a.joinSQL("instant", true) +
                                               " WHERE \"instant\".\"id\" = ?",
                                               arguments(*instant.id));
        };
        EXPECT_EQ(count(IA::representations()), 2);
        EXPECT_EQ(count(IA::masters()), 1);
        EXPECT_EQ(count(IA::poster()), 1);
    });
}
