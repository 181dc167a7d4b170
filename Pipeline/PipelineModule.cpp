#include "Pipeline/PipelineModule.h"

#include <mutex>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace Pipeline::PipelineModule {

namespace {
std::mutex mutex;
std::shared_ptr<spdlog::logger>& slot() {
    static std::shared_ptr<spdlog::logger> instance;
    return instance;
}
} // namespace

std::shared_ptr<spdlog::logger> logger() {
    std::lock_guard lock(mutex);
    auto& s = slot();
    if (!s) {
        s = spdlog::get("Pipeline");
        if (!s) {
            s = std::make_shared<spdlog::logger>("Pipeline",
                                                 std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
            s->set_level(spdlog::level::warn);
        }
    }
    return s;
}

void setLogger(std::shared_ptr<spdlog::logger> logger) {
    std::lock_guard lock(mutex);
    slot() = std::move(logger);
}

} // namespace Pipeline::PipelineModule
