/*
 * Checks by address that two migrators with separate in-memory databases return the same data
 * updater queue, and that it is the one migratorQueue() gives, so data work from different
 * connections shares one serial queue.
 */
#include <gtest/gtest.h>

#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Migration/GRDBMigrator.h"

using namespace CorePersistence;

TEST(MigratorQueueTests, EveryMigratorSharesTheOneSerialQueue) {
    auto settings =
        std::make_shared<AppDatabaseSettings>(1, std::vector<std::shared_ptr<GRDBVersionMigration>>{});
    GRDBMigrator a(std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "a"), settings);
    GRDBMigrator b(std::make_shared<GRDBConnection>(DatabaseQueue::inMemory(), "b"), settings);
    EXPECT_EQ(&a.dataUpdaterQueue(), &b.dataUpdaterQueue());
    EXPECT_EQ(&a.dataUpdaterQueue(), &migratorQueue());
    EXPECT_EQ(migratorQueue().label(), "GRDBMigrator");
}
