#include <gtest/gtest.h>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/MigrationServices.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {
class NoInstants : public InstantRepositoryHelper {
public:
    std::optional<std::string> sourceInternalUuid(const std::string&) override { return std::nullopt; }
};

// The face-source step resolves the catalog lookup from the container.
class UserDataUpgradeTests : public ::testing::Test {
protected:
    void SetUp() override {
        container_->registerFactory<InstantRepositoryHelper>([] { return std::make_shared<NoInstants>(); });
        setMigrationContainer(container_);
    }
    void TearDown() override { setMigrationContainer(nullptr); }
    std::shared_ptr<Platform::Container> container_ = Platform::Container::create();
};

std::vector<std::string> pending(GRDBConnection& c) {
    return c.dbPool().read([](Database& db) {
        return db.fetchValues<std::string>(std::string("SELECT identifier FROM ") +
                                           GRDBMigrator::pendingDataTable);
    });
}
std::shared_ptr<GRDBConnection> userDataAtListPosition(std::size_t count) {
    auto connection = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "QuilloUserData");
    auto full = DatabasesSettings::makeUserData();
    std::vector<std::shared_ptr<GRDBVersionMigration>> prefix(full->migrations().begin(),
                                                              full->migrations().begin() + count);
    GRDBMigrator m(connection, std::make_shared<AppDatabaseSettings>(prefix.back()->version(), prefix));
    m.migrate();
    m.scheduleDataMigrations();
    EXPECT_TRUE(pending(*connection).empty()) << "the older build finished its data steps";
    return connection;
}

} // namespace

TEST_F(UserDataUpgradeTests, OnlyDataPartsAboveTheRecordedVersionAreQueued) {
    auto c = userDataAtListPosition(13); // through V12_UserData_GPSAnnotation
    ASSERT_EQ(DatabasesSettings::userData()->databaseVersion(*c), 12u);
    GRDBMigrator migrator(c, DatabasesSettings::makeUserData());
    migrator.migrate();
    EXPECT_EQ(migrator.databaseVersion(), 12u);
    EXPECT_EQ(pending(*c), std::vector<std::string>{"V13_UserData_KeywordsDoublon"});
    migrator.scheduleDataMigrations();
    EXPECT_TRUE(pending(*c).empty());
    EXPECT_EQ(DatabasesSettings::userData()->databaseVersion(*c), 27u);
}

TEST_F(UserDataUpgradeTests, BothVersion27MigrationsAreAppliedByIdentifier) {
    auto c = userDataAtListPosition(27); // one of the two version-27 migrations applied
    c->dbPool().read([](Database& db) {
        auto applied = DatabaseMigrator::appliedIdentifiers(db);
        EXPECT_EQ(std::count(applied.begin(), applied.end(), "V27_UserData_SmartAlbumCaptureDatesWallClock"),
                  0);
    });
    ASSERT_EQ(DatabasesSettings::userData()->databaseVersion(*c), 27u);
    GRDBMigrator migrator(c, DatabasesSettings::makeUserData());
    migrator.migrate();
    migrator.scheduleDataMigrations();
    c->dbPool().read([](Database& db) {
        auto applied = DatabaseMigrator::appliedIdentifiers(db);
        EXPECT_EQ(applied.size(), 28u);
        EXPECT_EQ(std::count(applied.begin(), applied.end(), "V27_UserData_SmartAlbumCaptureDatesWallClock"),
                  1);
    });
    EXPECT_TRUE(pending(*c).empty());
}
