#include <gtest/gtest.h>

#include "CorePersistence/Database/DatabaseError.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/Signature/SignatureMigrations.h"

using namespace Persistence;
using namespace CorePersistence;

TEST(SignatureSchemaTests, ConflictClausesAndTheRepeatableIndex) {
    auto connection = std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "QuilloSignature");
    GRDBMigrator(connection, DatabasesSettings::makeSignature()).migrate();
    connection->dbPool().write([](Database& db) {
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM appConfiguration"), 1); // the recorded version
        EXPECT_THROW(db.execute("INSERT INTO appConfiguration (id, version) VALUES (2, 5)"), DatabaseError);
        db.execute("INSERT INTO appConfiguration (id, version) VALUES (1, 9)");
        EXPECT_EQ(db.fetchValues<int>("SELECT version FROM appConfiguration"), std::vector<int>{9});

        db.execute("INSERT INTO masterSignature (id, aHash, sourceId) VALUES (4, 1, 1)");
        db.execute("INSERT INTO masterSignature (id, aHash, sourceId) VALUES (4, 2, 1)");
        EXPECT_EQ(db.fetchValues<int>("SELECT aHash FROM masterSignature"), std::vector<int>{2});
        // Full 64-bit hashes survive the round trip.
        db.execute("UPDATE masterSignature SET pHash = ? WHERE id = 4",
                   arguments(std::int64_t(-0x7fffffffffffffffLL)));
        EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT pHash FROM masterSignature"), -0x7fffffffffffffffLL);

        auto before = db.fetchValue<std::string>(
            "SELECT sql FROM sqlite_master WHERE name = 'masterSignature_source_index'");
        V2_Signature_AddIndex().migrate(db);
        EXPECT_EQ(db.fetchValue<std::string>(
                      "SELECT sql FROM sqlite_master WHERE name = 'masterSignature_source_index'"),
                  before);
    });
}

TEST(SignatureSchemaTests, InitOverAnExistingTableCreatesNothing) {
    auto queue = DatabaseQueue::inMemory();
    queue->write([](Database& db) {
        db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY)");
        EXPECT_THROW(V1_Signature_Init().migrate(db), DatabaseError);
        EXPECT_FALSE(db.tableExists("masterSignature"));
    });
}
