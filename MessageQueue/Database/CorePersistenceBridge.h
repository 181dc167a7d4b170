#pragma once
// The message database through the shared record layer: its migrations as
// that layer's settings, and the queue's connection over that layer's pool.
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Migration/GRDBVersionMigration.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include <memory>

namespace MessageQueue {

// Application version 6 and V1_Message_Init … V6_PurgeLegacyUnqualifiedMessages.
std::shared_ptr<CorePersistence::AppDatabaseSettings> makeMessageDatabaseSettings();

// The queue's connection over an opened (and migrated) record-layer connection.
GRDBConnection messageQueueConnection(const CorePersistence::GRDBConnection& connection);

} // namespace MessageQueue
