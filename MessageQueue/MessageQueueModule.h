#pragma once

#include <memory>

#include "Platform/Log/Logger.h"

namespace MessageQueue {

// Holds the module's logger, labelled "MessageQueue" and writing to the
// application's log destinations, created on first use.
namespace MessageQueueModule {
std::shared_ptr<Platform::Logger> logger();
} // namespace MessageQueueModule

} // namespace MessageQueue
