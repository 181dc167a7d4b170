/*
 * Ties a fixed handler registry to the task pool that run() and stop() forward to, and exposes the
 * command names, pool and registry for reading.
 */
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Shared/Worker/CommandHandlerRegistry.h"
#include "TaskPool/TaskPool.h"

namespace Shared {

// Binds one handler registry to one task pool over the message queue.
class Worker {
public:
    Worker(const std::string& computerName, const std::string& workerName, TaskPool::TaskPriority priority,
           std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
           CommandHandlerRegistry commandHandlerRegistry, std::function<void(int)> notifyChangeRunning,
           int batchSizeOfMessagesToRun, MessageQueue::PopPriority popPriority);

    const std::set<std::string>& commandNames() const { return commandNames_; }
    const std::shared_ptr<TaskPool::TaskPool>& taskPool() const { return taskPool_; }
    const CommandHandlerRegistry& commandHandlerRegistry() const { return *commandHandlerRegistry_; }

    void run() { taskPool_->run(); }
    void stop() { taskPool_->stop(); }

private:
    // Must stay declared before commandHandlerRegistry_: members initialise in declaration order,
    // and the constructor moves the registry away once the names are taken.
    std::set<std::string> commandNames_;
    // Const because it is shared with the pool's handler.
    std::shared_ptr<const CommandHandlerRegistry> commandHandlerRegistry_;
    std::shared_ptr<TaskPool::TaskPool> taskPool_;
};

} // namespace Shared
