#include "MessageQueue/MessageQueueModule.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace MessageQueue::MessageQueueModule {

std::shared_ptr<spdlog::logger> logger() {
    static std::shared_ptr<spdlog::logger> instance = [] {
        if (auto existing = spdlog::get("MessageQueue"))
            return existing;
        auto created = std::make_shared<spdlog::logger>(
            "MessageQueue", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        created->set_level(spdlog::level::warn);
        spdlog::register_logger(created);
        return created;
    }();
    return instance;
}

} // namespace MessageQueue::MessageQueueModule
