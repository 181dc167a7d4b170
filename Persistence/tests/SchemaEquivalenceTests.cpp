#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

// A database created today and one an older build created and later upgraded
// must end with the same schema, or code written against the newest schema
// breaks on the upgraded catalogs of existing users.

namespace {

// Everything that makes up a schema: each object's CREATE text, and each
// table's columns as SQLite reports them (declared type, NOT NULL, default, key).
struct Schema {
    std::map<std::string, std::string> objects;              // "type name" -> sql
    std::map<std::string, std::vector<std::string>> columns; // table -> column descriptions

    std::set<std::string> tables() const {
        std::set<std::string> names;
        for (const auto& [name, _] : columns)
            names.insert(name);
        return names;
    }
};

// Bookkeeping of the migrator, and the marker of capture dates still to
// convert that the last catalog migration leaves only in non-empty catalogs.
bool isBookkeeping(const std::string& name) {
    return name == DatabaseMigrator::tableName || name == GRDBMigrator::pendingDataTable ||
           name == "quilloPendingConversions" || name.rfind("sqlite_", 0) == 0;
}

Schema schemaOf(GRDBConnection& c) {
    return c.dbPool().read([](Database& db) {
        Schema s;
        for (const auto& row :
             db.fetchAll("SELECT type, name, tbl_name, IFNULL(sql, '') FROM sqlite_master")) {
            auto type = row.get<std::string>(0), name = row.get<std::string>(1),
                 table = row.get<std::string>(2);
            if (isBookkeeping(name) || isBookkeeping(table))
                continue;
            s.objects[type + " " + name] = row.get<std::string>(3);
            if (type != "table")
                continue;
            auto& cols = s.columns[name];
            for (const auto& col : db.fetchAll("SELECT name, type, \"notnull\", IFNULL(dflt_value, "
                                               "'<none>'), pk FROM pragma_table_xinfo(?)",
                                               arguments(name))) {
                std::ostringstream d;
                d << col.get<std::string>(0) << " " << col.get<std::string>(1)
                  << " notnull=" << col.get<std::int64_t>(2) << " default=" << col.get<std::string>(3)
                  << " pk=" << col.get<std::int64_t>(4);
                cols.push_back(d.str());
            }
        }
        return s;
    });
}

void expectSameSchema(const Schema& fresh, const Schema& upgraded) {
    for (const auto& [key, sql] : fresh.objects) {
        auto it = upgraded.objects.find(key);
        if (it == upgraded.objects.end()) {
            ADD_FAILURE() << "only the fresh database has " << key;
        } else {
            EXPECT_EQ(sql, it->second) << key;
        }
    }
    for (const auto& [key, _] : upgraded.objects)
        if (!fresh.objects.count(key)) {
            ADD_FAILURE() << "only the upgraded database has " << key;
        }
    for (const auto& [table, cols] : fresh.columns) {
        if (upgraded.columns.count(table)) {
            EXPECT_EQ(cols, upgraded.columns.at(table)) << "columns of " << table;
        }
    }
}

std::shared_ptr<GRDBConnection> open(const TempDir& dir, const std::string& baseName) {
    return GRDBConnectionFactory({dir.path(), baseName, std::nullopt, "sqlite", false, std::nullopt}).open();
}

// The full list run as a start-up runs it; fails the test on a structure error.
void migrateFully(const std::shared_ptr<GRDBConnection>& c,
                  std::shared_ptr<const GRDBDatabaseSettings> settings) {
    std::exception_ptr error;
    GRDBMigrator(c, std::move(settings)).scheduleStructureAndDataMigrations([&](std::exception_ptr e) {
        error = e;
    })();
    ASSERT_FALSE(error) << "a structure migration failed";
    auto pending = c->dbPool().read([](Database& db) {
        return db.fetchValues<std::string>(std::string("SELECT identifier FROM ") +
                                           GRDBMigrator::pendingDataTable);
    });
    EXPECT_TRUE(pending.empty()) << "data step left pending: " << (pending.empty() ? "" : pending.front());
}

// The schema of an older build: the first `count` entries of the list.
void migratePrefix(const std::shared_ptr<GRDBConnection>& c, const std::shared_ptr<AppDatabaseSettings>& full,
                   std::size_t count) {
    std::vector<std::shared_ptr<GRDBVersionMigration>> prefix(full->migrations().begin(),
                                                              full->migrations().begin() + count);
    GRDBMigrator m(c, std::make_shared<AppDatabaseSettings>(prefix.back()->version(), prefix));
    m.migrate();
    m.scheduleDataMigrations();
}

// A catalog of the first build with one of each main record, so that the
// data steps of the upgrade have rows to work on.
void seedCatalogVersion1(GRDBConnection& c) {
    c.dbPool().write([](Database& db) {
        db.execute(
            "INSERT INTO volume (id, uuid, name, url) VALUES (1, 'VOL', 'Disk', 'file:///Volumes/Disk/')");
        db.execute(
            "INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (1, 'LOC', 1, '/2019/')");
        db.execute("INSERT INTO source (id, name, status, url, type, volumeId) VALUES (1, 'LR', 1, "
                   "'file:///cat.lrcat', 1, 1)");
        db.execute("INSERT INTO metadata (id, externalId, colorTag) VALUES (1, 'M1', -1)");
        db.execute("INSERT INTO cameraMaker (id, maker) VALUES (1, 'Canon ')");
        db.execute("INSERT INTO exif (id, externalId, metadataId, cameraMakerId, captureDate) VALUES (1, "
                   "'R1', 1, 1, '2020-01-01 12:00:00.000')");
        db.execute("INSERT INTO master (id, externalId, internalUuid, captureDate, locationId, masterPath, "
                   "referenced, fileWidth, fileHeight, "
                   "pixelWidth, pixelHeight, sourceId, volumeId) VALUES (1, 'R1', 'MU1', '2020-01-01 "
                   "12:00:00.000', 1, 'a.jpg', 1, 1, 1, 1, 1, 1, 1)");
        db.execute("INSERT INTO representation (id, externalId, internalUuid, type, captureDate, pixelWidth, "
                   "pixelHeight, masterId, sourceId, "
                   "metadataId, fileName) VALUES (1, 'R1', 'RU1', 0, '2020-01-01 12:00:00.000', 1, 1, 1, 1, "
                   "1, 'a.jpg')");
        db.execute("INSERT INTO album (id, name) VALUES (1, 'Trip')");
        db.execute("INSERT INTO albumContent (representationId, albumId) VALUES (1, 1)");
        db.execute("INSERT INTO keyword (id, externalId, name, sourceId) VALUES (1, 'K1', 'Paris', 1)");
    });
}

class NoInstants : public InstantRepositoryHelper {
public:
    std::optional<std::string> sourceInternalUuid(const std::string&) override { return std::nullopt; }
};

// The user-data steps that need the catalog resolve it from the container.
struct MigrationContainer {
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    MigrationContainer() {
        container->registerFactory<InstantRepositoryHelper>([] { return std::make_shared<NoInstants>(); });
        setMigrationContainer(container);
    }
    ~MigrationContainer() { setMigrationContainer(nullptr); }
};

struct Kind {
    const char* baseName;
    std::shared_ptr<AppDatabaseSettings> (*make)();
    std::uint64_t version;
    std::size_t minimumTables;            // guards against comparing two empty schemas
    std::vector<std::size_t> olderBuilds; // list prefixes that stand for earlier versions
    void (*seedVersion1)(GRDBConnection&);
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"Quillo", &DatabasesSettings::makeApp, 74, 50, {1, 38, 58, 76, 83}, &seedCatalogVersion1},
        {"QuilloUserData", &DatabasesSettings::makeUserData, 27, 20, {1, 7, 20}, nullptr},
        {"QuilloSignature", &DatabasesSettings::makeSignature, 2, 2, {1}, nullptr},
    };
    return all;
}

} // namespace

TEST(SchemaEquivalenceTests, FreshAndUpgradedDatabasesOfEachKindEndWithOneSchema) {
    MigrationContainer services;
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.baseName);
        TempDir freshDir;
        auto fresh = open(freshDir, kind.baseName);
        migrateFully(fresh, kind.make());
        EXPECT_EQ(kind.make()->databaseVersion(*fresh), kind.version);
        auto freshSchema = schemaOf(*fresh);
        EXPECT_GE(freshSchema.tables().size(), kind.minimumTables);

        for (std::size_t prefix : kind.olderBuilds) {
            SCOPED_TRACE("upgraded from the first " + std::to_string(prefix) + " migrations");
            TempDir dir;
            auto upgraded = open(dir, kind.baseName);
            migratePrefix(upgraded, kind.make(), prefix);
            if (prefix == 1 && kind.seedVersion1)
                kind.seedVersion1(*upgraded);
            migrateFully(upgraded, kind.make());
            EXPECT_EQ(kind.make()->databaseVersion(*upgraded), kind.version);
            upgraded->dbPool().read([&](Database& db) {
                EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db).size(), kind.make()->migrations().size());
                EXPECT_FALSE(db.fetchOne("PRAGMA foreign_key_check"));
            });
            expectSameSchema(freshSchema, schemaOf(*upgraded));
        }
    }
}

TEST(SchemaEquivalenceTests, FreshCatalogHasWhatTheLastMigrationsAdd) {
    TempDir dir;
    auto c = open(dir, "Quillo");
    migrateFully(c, DatabasesSettings::makeApp());
    c->dbPool().read([](Database& db) {
        // 73: capture-date offsets and the re-read marker with its partial index.
        for (auto [table, column] : {std::pair{"exif", "captureDateOffset"},
                                     {"exif", "originalDateOffset"},
                                     {"exif", "digitizedDateOffset"},
                                     {"representation", "captureDateOffset"},
                                     {"representation", "captureDateTimeZoneID"},
                                     {"master", "captureDateRereadPending"},
                                     // 71: render signatures
                                     {"representation", "renderSignature"}})
            EXPECT_TRUE(hasColumn(db, column, table)) << table << "." << column;
        auto masterIndexes = db.indexNames("master");
        EXPECT_NE(std::find(masterIndexes.begin(), masterIndexes.end(), "master_captureDateRereadPending"),
                  masterIndexes.end());
        // 67, 68, 70, 72: their tables and indexes.
        for (auto [table, index] :
             {std::pair{"sourceConfiguration", "sourceConfiguration_on_sourceUuid"},
              {"sourceConfigurationChangeOrder", "sourceConfigurationChangeOrder_on_status"},
              {"analysisPreset", "analysisPreset_on_presetUuid"},
              {"annotationSyncFailure", "annotationSyncFailure_on_sourceInternalUuid"},
              {"exportPreset", "exportPreset_on_presetUuid"}}) {
            ASSERT_TRUE(db.tableExists(table)) << table;
            auto names = db.indexNames(table);
            EXPECT_NE(std::find(names.begin(), names.end(), index), names.end()) << index;
        }
        // 69: only the uuid poster index remains.
        auto instantIndexes = db.indexNames("instant");
        EXPECT_NE(std::find(instantIndexes.begin(), instantIndexes.end(), "instant_posterUuid_index"),
                  instantIndexes.end());
        EXPECT_EQ(std::find(instantIndexes.begin(), instantIndexes.end(), "instant_poster_index"),
                  instantIndexes.end());
    });
}

TEST(SchemaEquivalenceTests, FreshUserDataAndSignatureDatabasesHaveWhatTheLastMigrationsAdd) {
    MigrationContainer services;
    TempDir dir;
    auto user = open(dir, "QuilloUserData");
    migrateFully(user, DatabasesSettings::makeUserData());
    user->dbPool().read([](Database& db) {
        for (const char* column :
             {"captureDate", "captureDateOffset", "captureDateTimeZoneID", "originalCaptureDate",
              "originalCaptureDateOffset", "originalCaptureDateTimeZoneID"})
            EXPECT_TRUE(hasColumn(db, column, "annotation")) << column;
        auto albumIndexes = db.indexNames("album");
        EXPECT_NE(std::find(albumIndexes.begin(), albumIndexes.end(), "album_on_internalUuid_unique_index"),
                  albumIndexes.end());
        for (const char* table : {"annotationRemoval", "zelmo_link", "zelmo_expected_write", "zelmo_outbox"})
            EXPECT_TRUE(db.tableExists(table)) << table;
    });

    auto signature = open(dir, "QuilloSignature");
    migrateFully(signature, DatabasesSettings::makeSignature());
    auto schema = schemaOf(*signature);
    EXPECT_EQ(schema.tables(), (std::set<std::string>{"appConfiguration", "masterSignature"}));
    EXPECT_TRUE(schema.objects.count("index masterSignature_source_index"));
    EXPECT_EQ(
        schema.columns.at("masterSignature"),
        (std::vector<std::string>{
            "id INTEGER notnull=0 default=<none> pk=1", "aHash INTEGER notnull=0 default=<none> pk=0",
            "dHash INTEGER notnull=0 default=<none> pk=0", "mHash INTEGER notnull=0 default=<none> pk=0",
            "pHash INTEGER notnull=0 default=<none> pk=0", "sourceId INTEGER notnull=0 default=<none> pk=0",
            "compressedFVSignature TEXT notnull=0 default=<none> pk=0"}));
    signature->dbPool().read([](Database& db) {
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM masterSignature"), 0);
        EXPECT_EQ(db.fetchValue<int>("SELECT version FROM appConfiguration"), 2);
    });
}
