#include "MessageQueue/MessageQueueModule.h"

#include "Platform/Log/ModuleLogger.h"

namespace MessageQueue::MessageQueueModule {

std::shared_ptr<Platform::Logger> logger() {
    static auto* slot =
        new Platform::ModuleLogger("MessageQueue"); // never destroyed: destructors log at exit
    return slot->logger();
}

} // namespace MessageQueue::MessageQueueModule
