#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/UserData/UserDataMigrations.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

namespace {

class FakeInstants : public InstantRepositoryHelper {
public:
    std::optional<std::string> sourceInternalUuid(const std::string& uuid) override {
        if (uuid == "R1")
            return std::string("S1");
        return std::nullopt;
    }
};

struct UserDataFixture {
    TempDir dir;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<GRDBConnection> c =
        GRDBConnectionFactory({dir.path(), "QuilloUserData", std::nullopt, "sqlite", false, std::nullopt})
            .open();
    UserDataFixture() {
        container->registerFactory<InstantRepositoryHelper>([] { return std::make_shared<FakeInstants>(); });
        setMigrationContainer(container);
    }
    ~UserDataFixture() { setMigrationContainer(nullptr); }
    void prefix(std::size_t count) {
        auto full = DatabasesSettings::makeUserData();
        std::vector<std::shared_ptr<GRDBVersionMigration>> list(full->migrations().begin(),
                                                                full->migrations().begin() + count);
        GRDBMigrator m(c, std::make_shared<AppDatabaseSettings>(list.back()->version(), list));
        m.migrate();
        m.scheduleDataMigrations();
    }
    std::exception_ptr full() {
        std::exception_ptr error;
        GRDBMigrator(c, DatabasesSettings::makeUserData())
            .scheduleStructureAndDataMigrations([&](std::exception_ptr e) { error = e; })();
        return error;
    }
    std::vector<std::string> pending() {
        return c->dbPool().read([](Database& db) {
            return db.fetchValues<std::string>("SELECT identifier FROM quillo_pending_data_migrations");
        });
    }
};

} // namespace

TEST(UserDataMigrationTests, FreshDatabaseReachesVersion27) {
    UserDataFixture f;
    ASSERT_FALSE(f.full());
    EXPECT_EQ(DatabasesSettings::userData()->databaseVersion(*f.c), 27u);
    EXPECT_TRUE(f.pending().empty());
    f.c->dbPool().read([](Database& db) {
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db).size(), 28u);
        for (const char* t :
             {"faceIdentification", "faceMatch", "panoramaAnnotation", "keyword", "keywordMatch",
              "videoSequence", "videoMarker", "bin", "binContent", "album", "albumContent", "undetectedFace",
              "zelmo_link", "zelmo_expected_write", "annotationRemoval"})
            EXPECT_TRUE(db.tableExists(t)) << t;
        for (auto [column, table] : {std::pair{"captureDate", "annotation"},
                                     {"longitude", "annotation"},
                                     {"isTrashed", "annotation"},
                                     {"applied_at", "zelmo_expected_write"},
                                     {"resync_pending", "zelmo_cursor"},
                                     {"faceType", "faceMatch"},
                                     {"stableUuid", "videoMarker"},
                                     {"order", "bin"}})
            EXPECT_TRUE(hasColumn(db, column, table)) << table << "." << column;
    });
}

TEST(UserDataMigrationTests, UpgradeFromVersion7RunsTheFaceAndKeywordRepairs) {
    UserDataFixture f;
    f.prefix(7);
    f.c->dbPool().write([](Database& db) {
        db.execute("INSERT INTO faceMatch (id, faceUuid, identificationId, representationInternalUuid) "
                   "VALUES (1, 'F1', 1, 'R1'), "
                   "(2, 'F2', 1, 'R-unknown'), (3, 'F3', 1, NULL), (4, 'F1', 2, 'R1')");
        db.execute("INSERT INTO keyword (id, internalUuid, name) VALUES (3, 'K3', 'Sea'), (7, 'K7', 'Sea'), "
                   "(9, 'K9', 'Sea'), (10, 'K10', 'Sky')");
        db.execute("INSERT INTO keywordMatch VALUES ('K3', 'R1', 'S1', 0, '2020-01-01'), ('K7', 'R1', 'S1', "
                   "0, '2020-01-01'), "
                   "('K9', 'R2', 'S1', 0, '2020-01-01')");
    });
    ASSERT_FALSE(f.full());
    EXPECT_TRUE(f.pending().empty());
    f.c->dbPool().read([](Database& db) {
        // Sourceless matches removed, one match per face (the newest) kept.
        EXPECT_EQ(db.fetchValues<std::int64_t>("SELECT id FROM faceMatch ORDER BY id"),
                  std::vector<std::int64_t>{4});
        EXPECT_EQ(db.fetchValue<std::string>("SELECT sourceInternalUuid FROM faceMatch"), "S1");
        EXPECT_EQ(db.fetchValues<std::int64_t>("SELECT id FROM keyword ORDER BY id"),
                  (std::vector<std::int64_t>{3, 10}));
        EXPECT_EQ(db.fetchValues<std::string>(
                      "SELECT keywordUuid || '/' || representationInternalUuid FROM keywordMatch ORDER BY 1"),
                  (std::vector<std::string>{"K3/R1", "K3/R2"}));
    });
}

TEST(UserDataMigrationTests, FaceSourceStepStaysPendingWithoutTheCatalog) {
    UserDataFixture f;
    f.container = Platform::Container::create(); // nothing registered
    setMigrationContainer(f.container);
    f.prefix(7);
    f.c->dbPool().write([](Database& db) {
        db.execute("INSERT INTO faceMatch (id, faceUuid, identificationId, representationInternalUuid) "
                   "VALUES (1, 'F1', 1, 'R1')");
    });
    // The step is reported, stays queued, and the clean-up that builds on it waits.
    auto error = f.full();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const DataMigrationError& e) {
        EXPECT_EQ(e.identifier(), "V8_UserData_SourceIdInFaceMatch");
    }
    EXPECT_FALSE(f.pending().empty());
    // The match was not deleted as sourceless.
    EXPECT_EQ(
        f.c->dbPool().read([](Database& db) { return db.fetchValue<int>("SELECT COUNT(*) FROM faceMatch"); }),
        1);
    f.container->registerFactory<InstantRepositoryHelper>([] { return std::make_shared<FakeInstants>(); });
    ASSERT_FALSE(f.full());
    EXPECT_TRUE(f.pending().empty());
    EXPECT_EQ(f.c->dbPool().read([](Database& db) {
        return db.fetchValue<std::string>("SELECT sourceInternalUuid FROM faceMatch");
    }),
              "S1");
}

TEST(UserDataMigrationTests, DuplicateAlbumUuidsAndWallClockBounds) {
    UserDataFixture f;
    f.prefix(25);
    f.c->dbPool().write([](Database& db) {
        db.execute("INSERT INTO album (id, internalUuid, name, albumType) VALUES (3, 'U', 'a', 0), (5, 'U', "
                   "'b', 0), (4, 'F', 'f', 2), "
                   "(8, 'F', 'f2', 2), (11, 'C', 'child', 0)");
        db.execute("UPDATE album SET parent = 8 WHERE id = 11");
        db.execute("INSERT INTO bin (id, internalUuid, name, createdDate, parentFolder) VALUES (1, 'B', "
                   "'bin', '2020-01-01', 8)");
    });
    ASSERT_FALSE(f.full());
    f.c->dbPool().read([](Database& db) {
        EXPECT_EQ(db.fetchValues<std::int64_t>("SELECT id FROM album ORDER BY id"),
                  (std::vector<std::int64_t>{3, 4, 5, 11}));
        EXPECT_NE(db.fetchValue<std::string>("SELECT internalUuid FROM album WHERE id = 5"), "U");
        EXPECT_EQ(db.fetchValue<int>("SELECT parent FROM album WHERE id = 11"), 4);
        EXPECT_EQ(db.fetchValue<int>("SELECT parentFolder FROM bin"), 4);
    });
    auto paris = [](Platform::Date d) {
        auto summerStart = *Platform::dateFromDatabaseString("2023-03-26 01:00:00");
        auto summerEnd = *Platform::dateFromDatabaseString("2023-10-29 01:00:00");
        return d >= summerStart && d < summerEnd ? 7200 : 3600;
    };
    V27_UserData_SmartAlbumCaptureDatesWallClock m(paris);
    auto out = m.transform(
        R"({"criteria":[{"criteria":"EXIFCaptureDate","firstValue":"2023-06-01 08:00:00 +0000","secondValue":"2023-01-15 23:30:00 +0000"}]})");
    ASSERT_TRUE(out);
    auto j = Platform::JSON::parse(*out);
    EXPECT_EQ(j["criteria"][0]["firstValue"], "2023-06-01 10:00:00 +0000");
    EXPECT_EQ(j["criteria"][0]["secondValue"], "2023-01-16 00:30:00 +0000");
    EXPECT_FALSE(
        m.transform(R"({"criteria":[{"criteria":"Rating","firstValue":"2023-06-01 08:00:00 +0000"}]})"));
    EXPECT_FALSE(
        m.transform(R"({"criteria":[{"criteria":"DateDate","firstValue":"2023-13-01 08:00:00 +0000"}]})"));
    EXPECT_FALSE(m.transform("not json"));
    V27_UserData_SmartAlbumCaptureDatesWallClock utc([](Platform::Date) { return 0; });
    EXPECT_FALSE(
        utc.transform(R"({"criteria":[{"criteria":"DateDate","firstValue":"2023-06-01 08:00:00 +0000"}]})"));
}
