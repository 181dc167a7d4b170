#pragma once
#include <memory>
#include <spdlog/spdlog.h>

namespace MessageQueue {

// Holds the module's logger, labelled "MessageQueue", created on first use.
namespace MessageQueueModule {
std::shared_ptr<spdlog::logger> logger();
} // namespace MessageQueueModule

} // namespace MessageQueue
