#include "MessageQueue/Database/MessageDatabaseRegistration.h"

#include "MessageQueue/MessageQueueModule.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace MessageQueue {

std::shared_ptr<GRDBConnection> registerGRDBMessageDatabase(Platform::Container& container,
                                                            const MessageDatabaseOptions& options) {
    auto connection = std::make_shared<GRDBConnection>(openMessageDatabase(options));
    container.registerFactory<GRDBConnection>(
        "message", [connection] { return connection; }, Platform::ObjectScope::container());
    std::weak_ptr<GRDBConnection> weak = connection;
    Platform::DispatchQueue::global().async([weak] {
        auto c = weak.lock();
        if (!c)
            return;
        try {
            runIntegrityCheckIfDue(*c);
        } catch (const std::exception& e) {
            MessageQueueModule::logger()->error("{} | PRAGMA quick_check failed: {}", c->databaseFileName,
                                                e.what());
        }
    });
    return connection;
}

} // namespace MessageQueue
