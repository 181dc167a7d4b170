/*
 * Decodes the ProcessExistingSourceCommand messages still waiting in a queue, so that a test can
 * check what was scheduled without running it.
 */
#pragma once

// The metadata-only refreshes a test's reconciler queued.

#include <vector>

#include "MessageQueue/Queue/MessageQueue.h"
#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"

namespace SourceIngestionTests {

inline std::vector<SourceIngestion::ProcessExistingSourceCommand> queuedRefreshes(MessageQueue::MessageQueue& queue) {
    using SourceIngestion::ProcessExistingSourceCommand;
    std::vector<ProcessExistingSourceCommand> commands;
    // A message whose status has moved on from ready, for example to done, is not returned, so
    // call this before draining the queue.
    for (const auto& m :
         queue.messages(MessageQueue::NameSet{std::string(ProcessExistingSourceCommand::qualifiedTypeName)},
                        MessageQueue::StatusSet{MessageQueue::MessageStatus::ready}))
        commands.push_back(Platform::decodeJSON<ProcessExistingSourceCommand>(m.input));
    return commands;
}

} // namespace SourceIngestionTests
