#pragma once
#include "MessageQueue/Database/MessageDatabase.h"
#include "Platform/DI/Container.h"
#include <memory>

namespace MessageQueue {

// Opens and migrates the message database, registers its connection under
// "message" and schedules the weekly integrity check in the background.
std::shared_ptr<GRDBConnection> registerGRDBMessageDatabase(Platform::Container& container,
                                                            const MessageDatabaseOptions& options);

} // namespace MessageQueue
