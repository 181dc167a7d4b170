/*
 * Adapts the queue's migration steps and connection type to the shared record layer. Each step is
 * wrapped in a migration object that passes on its identifier and runs its function; the finished
 * list travels with the application version as that layer's settings.
 */
#include "MessageQueue/Database/CorePersistenceBridge.h"

#include "CorePersistence/Database/Database.h"

namespace MessageQueue {

namespace {
// Holds its own copy of the step, so it does not depend on the list it came from.
class MessageMigration : public CorePersistence::GRDBVersionMigration {
public:
    explicit MessageMigration(MessageMigrationStep step) : step_(std::move(step)) {}
    std::optional<std::string> name() const override { return step_.identifier; }
    void migrate(CorePersistence::Database& db) override { step_.migrate(db); }

private:
    MessageMigrationStep step_;
};
} // namespace

std::shared_ptr<CorePersistence::AppDatabaseSettings> makeMessageDatabaseSettings() {
    std::vector<std::shared_ptr<CorePersistence::GRDBVersionMigration>> list;
    for (const auto& step : MessageDatabaseSettings::migrations())
        list.push_back(CorePersistence::makeMigration<MessageMigration>(step.version, step));
    return std::make_shared<CorePersistence::AppDatabaseSettings>(MessageDatabaseSettings::appVersion,
                                                                  std::move(list));
}

GRDBConnection messageQueueConnection(const CorePersistence::GRDBConnection& connection) {
    // Wraps the pool that is already open instead of opening the file a second time.
    return GRDBConnection{std::make_shared<QueueDatabase>(connection.dbPoolPointer()),
                          connection.databaseFileName()};
}

} // namespace MessageQueue
