/*
 * Creates the base schema of the app database: lookup and metadata tables, volumes and sources,
 * then masters, their representations and the tables linking those to nodes, keywords, albums and
 * faces. The SQL sits in one constant array that migrate runs in order. migrate then closes the
 * reference cycle between instant and representation and makes sure that the instant used by
 * default exists. Ownership is expressed through foreign keys: with enforcement on, deleting a
 * volume removes its sources and masters, a deleted master takes its representations along, and
 * those take their link rows.
 */
#include "Persistence/Migrations/App/AppMigrations.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

namespace {
// Order matters: referenced tables come before the tables that name them, and an index has to
// follow its table. REPLACE deletes the conflicting row before inserting, so the new row can get
// another id and, with foreign keys enforced, ON DELETE actions run for the old one. A repeated
// source url or volume uuid rolls back the transaction instead, as a replacement would cascade
// into the masters below it. sourceIngestionEvent.sourceId has no foreign key, so events outlive
// their source. The CHECK limits appConfiguration to a single row with id 1.
const char* const kV1AppInitStatements[] = {
    "CREATE TABLE \"appConfiguration\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE CHECK (\"id\" = 1), "
    "\"version\" INTEGER NOT NULL DEFAULT 1)",
    "CREATE TABLE \"cameraMaker\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"maker\" "
    "TEXT UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"cameraModel\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"model\" "
    "TEXT UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"cameraLens\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"name\" "
    "TEXT UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"iso\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"value\" INTEGER "
    "UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"country\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"name\" TEXT "
    "UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"postalCode\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"code\" "
    "TEXT UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"location\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"name\" TEXT "
    "UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"city\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"name\" TEXT "
    "UNIQUE ON CONFLICT REPLACE)",
    "CREATE TABLE \"gps\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" TEXT "
    "NOT NULL ON CONFLICT REPLACE, \"longitude\" DOUBLE, \"latitude\" DOUBLE, \"altitude\" DOUBLE, "
    "\"imgDirection\" DOUBLE, \"imgDirectionRef\" TEXT)",
    "CREATE TABLE \"metadata\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"title\" TEXT, \"caption\" TEXT, \"rights\" TEXT, \"creator\" TEXT, "
    "\"usageTerms\" TEXT, \"rating\" INTEGER, \"favorite\" BOOLEAN, \"colorTag\" INTEGER, \"flagStatus\" "
    "INTEGER, \"fileSize\" INTEGER, \"fileFormat\" INTEGER)",
    "CREATE TABLE \"exif\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"captureDate\" DATE, \"originalDate\" DATE, \"digitizedDate\" DATE, "
    "\"cameraMakerId\" INTEGER REFERENCES \"cameraMaker\"(\"id\") ON DELETE SET NULL, \"cameraModelId\" "
    "INTEGER REFERENCES \"cameraModel\"(\"id\") ON DELETE SET NULL, \"cameraLensId\" INTEGER REFERENCES "
    "\"cameraLens\"(\"id\") ON DELETE SET NULL, \"cameraLensInfoString\" TEXT, \"cameraSerialNumber\" TEXT, "
    "\"focalLength\" DOUBLE, \"focalLengthIn35mmFilm\" INTEGER, \"software\" TEXT, \"userComment\" TEXT, "
    "\"aperture\" DOUBLE, \"exposureTime\" DOUBLE, \"exposureTimeString\" TEXT, \"exposureBiasValue\" "
    "DOUBLE, \"brightness\" DOUBLE, \"contrast\" DOUBLE, \"saturation\" DOUBLE, \"sharpness\" DOUBLE, "
    "\"isoId\" INTEGER REFERENCES \"iso\"(\"id\") ON DELETE SET NULL, \"exposureMode\" INTEGER, "
    "\"exposureProgram\" INTEGER, \"meteringMode\" INTEGER, \"whiteBalance\" INTEGER, \"whiteBalanceMode\" "
    "INTEGER, \"orientation\" INTEGER, \"pixelWidth\" INTEGER, \"pixelHeight\" INTEGER, \"gpsId\" INTEGER "
    "REFERENCES \"gps\"(\"id\") ON DELETE SET NULL, \"flashCode\" INTEGER, \"flashFired\" BOOLEAN, "
    "\"metadataId\" INTEGER NOT NULL REFERENCES \"metadata\"(\"id\") ON DELETE CASCADE)",
    "CREATE INDEX \"exif_on_cameraMakerId\" ON \"exif\"(\"cameraMakerId\")",
    "CREATE INDEX \"exif_on_cameraModelId\" ON \"exif\"(\"cameraModelId\")",
    "CREATE INDEX \"exif_on_cameraLensId\" ON \"exif\"(\"cameraLensId\")",
    "CREATE INDEX \"exif_on_isoId\" ON \"exif\"(\"isoId\")",
    "CREATE INDEX \"exif_on_gpsId\" ON \"exif\"(\"gpsId\")",
    "CREATE INDEX \"exif_on_metadataId\" ON \"exif\"(\"metadataId\")",
    "CREATE TABLE \"iptc\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"contactCreator\" TEXT, \"contactJobTitle\" TEXT, "
    "\"contactAddress\" TEXT, \"contactCityId\" INTEGER REFERENCES \"city\"(\"id\") ON DELETE SET NULL, "
    "\"contactStateProvince\" TEXT, \"contactPostalCodeId\" INTEGER REFERENCES \"postalCode\"(\"id\") ON "
    "DELETE SET NULL, \"contactCountryId\" INTEGER REFERENCES \"country\"(\"id\") ON DELETE SET NULL, "
    "\"contactPhone\" TEXT, \"contactEmail\" TEXT, \"contactWebsite\" TEXT, \"contentCategory\" TEXT, "
    "\"contentDescription\" TEXT, \"contentHeadline\" TEXT, \"contentDescriptionWriter\" TEXT, "
    "\"contentOtherCategories\" TEXT, \"contentKeywords\" TEXT, \"contentFaces\" TEXT, \"imageDateCreated\" "
    "DATE, \"imageIntellectualGenre\" TEXT, \"imageScene\" TEXT, \"imageLocationId\" INTEGER REFERENCES "
    "\"location\"(\"id\") ON DELETE SET NULL, \"imageCityId\" INTEGER REFERENCES \"city\"(\"id\") ON DELETE "
    "SET NULL, \"imageStateProvince\" TEXT, \"imageCountryId\" INTEGER REFERENCES \"country\"(\"id\") ON "
    "DELETE SET NULL, \"imageCountryIsoCode\" TEXT, \"statusTitle\" TEXT, \"statusJobIdentifier\" TEXT, "
    "\"statusInstructions\" TEXT, \"statusCreditLine\" TEXT, \"statusSource\" TEXT, \"copyright\" TEXT, "
    "\"copyrightUsageTerms\" TEXT, \"copyrightInfoUrl\" TEXT, \"metadataId\" INTEGER NOT NULL REFERENCES "
    "\"metadata\"(\"id\") ON DELETE CASCADE)",
    "CREATE INDEX \"iptc_on_contactCityId\" ON \"iptc\"(\"contactCityId\")",
    "CREATE INDEX \"iptc_on_contactPostalCodeId\" ON \"iptc\"(\"contactPostalCodeId\")",
    "CREATE INDEX \"iptc_on_contactCountryId\" ON \"iptc\"(\"contactCountryId\")",
    "CREATE INDEX \"iptc_on_imageLocationId\" ON \"iptc\"(\"imageLocationId\")",
    "CREATE INDEX \"iptc_on_imageCityId\" ON \"iptc\"(\"imageCityId\")",
    "CREATE INDEX \"iptc_on_imageCountryId\" ON \"iptc\"(\"imageCountryId\")",
    "CREATE INDEX \"iptc_on_metadataId\" ON \"iptc\"(\"metadataId\")",
    "CREATE TABLE \"volume\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"uuid\" TEXT "
    "UNIQUE ON CONFLICT ROLLBACK NOT NULL ON CONFLICT ROLLBACK, \"name\" TEXT, \"url\" TEXT, \"backupType\" "
    "INTEGER)",
    "CREATE TABLE \"pathLocation\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"uuid\" "
    "TEXT UNIQUE ON CONFLICT REPLACE NOT NULL ON CONFLICT REPLACE, \"volumeId\" INTEGER NOT NULL REFERENCES "
    "\"volume\"(\"id\") ON DELETE CASCADE, \"relativePath\" TEXT)",
    "CREATE INDEX \"pathLocation_on_volumeId\" ON \"pathLocation\"(\"volumeId\")",
    "CREATE TABLE \"source\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"name\" TEXT, "
    "\"status\" INTEGER, \"url\" TEXT UNIQUE ON CONFLICT ROLLBACK NOT NULL ON CONFLICT ROLLBACK, \"type\" "
    "INTEGER, \"lastIngestionDate\" DATE, \"lastIngestionStatus\" INTEGER, \"lastIngestionFingerprint\" "
    "TEXT, \"volumeId\" INTEGER REFERENCES \"volume\"(\"id\") ON DELETE CASCADE)",
    "CREATE INDEX \"source_on_volumeId\" ON \"source\"(\"volumeId\")",
    "CREATE TABLE \"sourceIngestionEvent\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"date\" DATE, "
    "\"status\" INTEGER, \"sourceId\" INTEGER, \"fingerprint\" TEXT)",
    "CREATE TABLE \"node\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"name\" TEXT, \"type\" INTEGER, \"orderNumber\" INTEGER, "
    "\"sourceId\" INTEGER REFERENCES \"source\"(\"id\") ON DELETE CASCADE, \"parentId\" INTEGER REFERENCES "
    "\"node\"(\"id\") ON DELETE CASCADE, \"parentExternalId\" TEXT)",
    "CREATE INDEX \"node_on_sourceId\" ON \"node\"(\"sourceId\")",
    "CREATE INDEX \"node_on_parentId\" ON \"node\"(\"parentId\")",
    "CREATE INDEX \"node_on_parentExternalId\" ON \"node\"(\"parentExternalId\")",
    "CREATE TABLE \"keyword\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"name\" TEXT, \"type\" INTEGER, \"isReferenced\" BOOLEAN, "
    "\"orderNumber\" INTEGER, \"sourceId\" INTEGER NOT NULL REFERENCES \"source\"(\"id\") ON DELETE CASCADE, "
    "\"parentId\" INTEGER REFERENCES \"keyword\"(\"id\") ON DELETE CASCADE, \"parentExternalId\" TEXT)",
    "CREATE INDEX \"keyword_on_sourceId\" ON \"keyword\"(\"sourceId\")",
    "CREATE INDEX \"keyword_on_parentId\" ON \"keyword\"(\"parentId\")",
    "CREATE INDEX \"keyword_on_parentExternalId\" ON \"keyword\"(\"parentExternalId\")",
    "CREATE TABLE \"instant\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"status\" "
    "INTEGER NOT NULL)",
    "CREATE TABLE \"master\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"internalUuid\" TEXT UNIQUE ON CONFLICT REPLACE NOT NULL ON "
    "CONFLICT REPLACE, \"captureDate\" DATE, \"locationId\" INTEGER REFERENCES \"pathLocation\"(\"id\") ON "
    "DELETE SET NULL, \"masterPath\" TEXT, \"referenced\" BOOLEAN, \"thumbnailPath\" TEXT, "
    "\"miniThumbnailPath\" TEXT, \"previewPath\" TEXT, \"rotation\" INTEGER, \"fileWidth\" DOUBLE NOT NULL, "
    "\"fileHeight\" DOUBLE NOT NULL, \"pixelWidth\" DOUBLE NOT NULL, \"pixelHeight\" DOUBLE NOT NULL, "
    "\"pHash\" INTEGER, \"instantScoreReliability\" DOUBLE DEFAULT 0.0, \"metadataId\" INTEGER REFERENCES "
    "\"metadata\"(\"id\") ON DELETE SET NULL, \"instantId\" INTEGER NOT NULL ON CONFLICT REPLACE DEFAULT -1 "
    "REFERENCES \"instant\"(\"id\") ON DELETE SET NULL, \"sourceId\" INTEGER NOT NULL REFERENCES "
    "\"source\"(\"id\") ON DELETE CASCADE, \"volumeId\" INTEGER NOT NULL REFERENCES \"volume\"(\"id\") ON "
    "DELETE CASCADE)",
    "CREATE INDEX \"master_on_captureDate\" ON \"master\"(\"captureDate\")",
    "CREATE INDEX \"master_on_locationId\" ON \"master\"(\"locationId\")",
    "CREATE INDEX \"master_on_metadataId\" ON \"master\"(\"metadataId\")",
    "CREATE INDEX \"master_on_instantId\" ON \"master\"(\"instantId\")",
    "CREATE INDEX \"master_on_sourceId\" ON \"master\"(\"sourceId\")",
    "CREATE INDEX \"master_on_volumeId\" ON \"master\"(\"volumeId\")",
    "CREATE TABLE \"representation\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
    "\"externalId\" TEXT NOT NULL ON CONFLICT REPLACE, \"internalUuid\" TEXT UNIQUE ON CONFLICT REPLACE, "
    "\"type\" INTEGER NOT NULL, \"fileName\" TEXT, \"versionName\" TEXT, \"captureDate\" DATE, "
    "\"lastEditedDate\" DATE, \"modificationDate\" DATE, \"hasPreview\" BOOLEAN DEFAULT 0, \"quilloOrigin\" "
    "INTEGER, \"quilloFidelity\" INTEGER, \"previewPath\" TEXT, \"thumbnailPath\" TEXT, "
    "\"miniThumbnailPath\" TEXT, \"pyramidPreviewPath\" TEXT, \"fullSizePreviewPath\" TEXT, "
    "\"previewModificationDate\" DATE, \"rotation\" INTEGER, \"pixelWidth\" NUMERIC NOT NULL, "
    "\"pixelHeight\" NUMERIC NOT NULL, \"metadataId\" INTEGER REFERENCES \"metadata\"(\"id\") ON DELETE SET "
    "NULL, \"masterId\" INTEGER NOT NULL REFERENCES \"master\"(\"id\") ON DELETE CASCADE, \"sourceId\" "
    "INTEGER NOT NULL REFERENCES \"source\"(\"id\") ON DELETE CASCADE)",
    "CREATE INDEX \"representation_on_metadataId\" ON \"representation\"(\"metadataId\")",
    "CREATE INDEX \"representation_on_masterId\" ON \"representation\"(\"masterId\")",
    "CREATE INDEX \"representation_on_sourceId\" ON \"representation\"(\"sourceId\")",
    "CREATE TABLE \"representationNode\" (\"representationId\" INTEGER NOT NULL REFERENCES "
    "\"representation\"(\"id\") ON DELETE CASCADE, \"nodeId\" INTEGER NOT NULL REFERENCES \"node\"(\"id\") "
    "ON DELETE CASCADE, PRIMARY KEY (\"representationId\", \"nodeId\") ON CONFLICT REPLACE)",
    "CREATE INDEX \"representationNode_on_representationId\" ON \"representationNode\"(\"representationId\")",
    "CREATE INDEX \"representationNode_on_nodeId\" ON \"representationNode\"(\"nodeId\")",
    "CREATE TABLE \"representationKeyword\" (\"representationId\" INTEGER NOT NULL REFERENCES "
    "\"representation\"(\"id\") ON DELETE CASCADE, \"keywordId\" INTEGER NOT NULL REFERENCES "
    "\"keyword\"(\"id\") ON DELETE CASCADE, PRIMARY KEY (\"representationId\", \"keywordId\") ON CONFLICT "
    "REPLACE)",
    "CREATE INDEX \"representationKeyword_on_representationId\" ON "
    "\"representationKeyword\"(\"representationId\")",
    "CREATE INDEX \"representationKeyword_on_keywordId\" ON \"representationKeyword\"(\"keywordId\")",
    "CREATE TABLE \"album\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"name\" TEXT NOT "
    "NULL ON CONFLICT REPLACE, \"order\" INTEGER DEFAULT 0, \"status\" INTEGER DEFAULT 0, \"createdDate\" "
    "DATE)",
    "CREATE TABLE \"albumContent\" (\"representationId\" INTEGER REFERENCES \"representation\"(\"id\") ON "
    "DELETE CASCADE ON UPDATE CASCADE, \"albumId\" INTEGER REFERENCES \"album\"(\"id\") ON DELETE CASCADE ON "
    "UPDATE CASCADE, PRIMARY KEY (\"representationId\", \"albumId\") ON CONFLICT REPLACE)",
    "CREATE TABLE \"sourceCredential\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
    "\"userId\" TEXT NOT NULL ON CONFLICT REPLACE, \"accessToken\" TEXT NOT NULL ON CONFLICT REPLACE, "
    "\"expiration\" DATE NOT NULL ON CONFLICT REPLACE, \"sourceId\" INTEGER UNIQUE ON CONFLICT REPLACE "
    "REFERENCES \"source\"(\"id\") ON DELETE CASCADE)",
    "CREATE TABLE \"socialMetadata\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
    "\"likesCount\" INTEGER, \"commentsCount\" INTEGER, \"metadataId\" INTEGER UNIQUE ON CONFLICT REPLACE "
    "REFERENCES \"metadata\"(\"id\") ON DELETE CASCADE)",
    "CREATE TABLE \"face\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, \"externalId\" "
    "TEXT NOT NULL ON CONFLICT REPLACE, \"name\" TEXT, \"fullName\" TEXT, \"email\" TEXT, \"sourceId\" "
    "INTEGER NOT NULL REFERENCES \"source\"(\"id\") ON DELETE CASCADE)",
    "CREATE INDEX \"face_on_sourceId\" ON \"face\"(\"sourceId\")",
    "CREATE TABLE \"representationFace\" (\"representationId\" INTEGER NOT NULL REFERENCES "
    "\"representation\"(\"id\") ON DELETE CASCADE, \"faceId\" INTEGER NOT NULL REFERENCES \"face\"(\"id\") "
    "ON DELETE CASCADE, \"box\" TEXT, \"confidence\" NUMERIC, \"rotation\" INTEGER, PRIMARY KEY "
    "(\"representationId\", \"faceId\") ON CONFLICT REPLACE)",
    "CREATE INDEX \"representationFace_on_representationId\" ON \"representationFace\"(\"representationId\")",
    "CREATE INDEX \"representationFace_on_faceId\" ON \"representationFace\"(\"faceId\")",
};
} // namespace

// Expects a database without these tables, because the CREATE statements have no IF NOT EXISTS and
// fail on a name already taken. Later migrations build on these exact shapes: V12 reads
// albumContent through its representationId column, V13 adds originalName to master, and V15 adds
// lastEditedDate to master. Putting such a column into the array as well would clash with the
// later step when a new database runs through them all.
void V1_App_Init::migrate(Database& db) {
    // Each array entry is one whole statement. Adjacent string literals are joined, so only the
    // commas separate entries, and losing one would glue two statements into a single string. The
    // poster column added after the loop has no default and so starts as NULL. It completes a
    // cycle, since a representation belongs to a master and a master points to an instant. SET
    // NULL means that deleting the poster representation clears the column and keeps the instant.
    for (const char* statement : kV1AppInitStatements)
        db.execute(statement);
    // Declared afterwards because representation is created after instant.
    db.execute("ALTER TABLE \"instant\" ADD COLUMN \"poster\" INTEGER REFERENCES \"representation\"(\"id\") "
               "ON DELETE SET NULL");
    // The default instant (-1) that masters without an instant point to; status valid (2).
    db.execute("UPDATE \"instant\" SET \"status\" = 2 WHERE \"id\" = -1");
    // The count belongs to the UPDATE just above, so no other statement may come between them. On
    // a new database instant is empty, the UPDATE matches 0 rows and the INSERT creates id -1; had
    // the row been there, the count would be 1 and the INSERT would be skipped. master.instantId
    // is NOT NULL and defaults to -1, so with foreign keys enforced a master without an instant of
    // its own could not be inserted if this row were missing. The explicit -1 does not disturb
    // AUTOINCREMENT, which still starts at 1.
    if (db.changesCount() == 0)
        db.execute("INSERT INTO \"instant\" (\"id\", \"status\") VALUES (-1, 2)");
}

} // namespace Persistence
