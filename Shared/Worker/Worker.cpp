/*
 * Builds a task pool whose handler passes each message to a command handler registry and copies
 * the reply's status, output and error reason into the pool's result.
 */
#include "Shared/Worker/Worker.h"

#include "Shared/Utils/SharedLog.h"

namespace Shared {

// The names are read from the registry before it is moved from, and they also tell the pool which
// messages it takes.
Worker::Worker(const std::string& computerName, const std::string& workerName,
               TaskPool::TaskPriority priority, std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
               CommandHandlerRegistry registry, std::function<void(int)> notifyChangeRunning,
               int batchSizeOfMessagesToRun, MessageQueue::PopPriority popPriority)
    : commandNames_(registry.commandNames()),
      commandHandlerRegistry_(std::make_shared<const CommandHandlerRegistry>(std::move(registry))) {
    // The handler captures this shared pointer rather than the worker, so the registry lives as
    // long as the pool's handler does.
    auto handlers = commandHandlerRegistry_;
    taskPool_ = TaskPool::TaskPool::make(
        workerName, priority, std::move(messageQueue),
        [handlers](TaskPool::TaskPool&, const MessageQueue::Message& message,
                   const Platform::CancellationToken&) {
            auto r = handlers->handleMessage(message);
            return TaskPool::HandlerResult{r.status, r.output, r.errorReason};
        },
        MessageQueue::NameSet(commandNames_.begin(), commandNames_.end()), std::move(notifyChangeRunning),
        batchSizeOfMessagesToRun, std::move(popPriority));
    sharedLog(SharedLogLevel::info, "Worker | Create worker " + workerName + " on " + computerName);
}

} // namespace Shared
