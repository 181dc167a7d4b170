#include "ProcessArchive/ArchiveLog.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace ProcessArchive {

namespace {
std::shared_ptr<spdlog::logger> named(const std::string& label) {
    if (auto existing = spdlog::get(label))
        return existing;
    auto created =
        std::make_shared<spdlog::logger>(label, std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    created->set_level(spdlog::level::warn);
    try {
        spdlog::register_logger(created);
    } catch (...) {
        if (auto existing = spdlog::get(label))
            return existing;
    }
    return created;
}
} // namespace

std::shared_ptr<spdlog::logger> repositoryLogger() {
    static auto logger = named("ProcessArchiveRepository");
    return logger;
}

std::shared_ptr<spdlog::logger> archiveServiceLogger() {
    static auto logger = named("MessageQueueArchiveService");
    return logger;
}

} // namespace ProcessArchive
