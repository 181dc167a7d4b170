/*
 * Runs the message queue on a connection opened and migrated by the shared record layer, to show
 * that both work on one database. A parent and its waiting child then go through saving,
 * observing, popping and finishing.
 */
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "QueueTestSupport.h"
#include <gtest/gtest.h>

using namespace MessageQueue;
using namespace MessageQueueTest;

TEST(CorePersistenceBridge, QueueRunsOnTheSharedRecordLayer) {
    TempDir dir;
    CorePersistence::GRDBConnectionFactory::Options options;
    options.baseUrl = dir.path();
    options.databaseFileName = "QuilloMessages";
    auto shared = CorePersistence::GRDBConnectionFactory(options).open();
    CorePersistence::GRDBMigrator migrator(shared, makeMessageDatabaseSettings());
    migrator.migrate();
    auto version = shared->dbPool().read([](CorePersistence::Database& db) {
        return db.fetchValue<std::int64_t>("SELECT version FROM appConfiguration");
    });
    EXPECT_EQ(version, 7);

    GRDBMessageQueue queue(messageQueueConnection(*shared));
    std::atomic<int> calls{0};
    queue.observeMessages(StatusSet{MessageStatus::ready}, [&](const Message&) { ++calls; });
    queue.save(makeMessage("P", MessageStatus::ready));
    auto child = makeMessage("C", MessageStatus::pending);
    child.parentUuid = "P";
    queue.save(child);
    // Only P is ready at this point; the pending child must not trigger the observer.
    EXPECT_TRUE(eventually([&] { return calls.load() == 1; }));
    // Up to four messages are asked for, but C is still pending, so P comes back alone.
    auto popped = queue.pop(4, std::string("r"));
    ASSERT_EQ(popped.size(), 1u);
    queue.finish(popped[0], MessageStatus::done, std::string("{}"), std::string("r"));
    // Finishing P as done released C, which is now the one active message left.
    EXPECT_EQ(queue.message("C")->status, MessageStatus::ready);
    EXPECT_EQ(queue.countActive(), 1);
}
