#pragma once
#include <memory>
#include <spdlog/spdlog.h>

namespace ProcessArchive {
// Loggers labelled "ProcessArchiveRepository" and "MessageQueueArchiveService".
std::shared_ptr<spdlog::logger> repositoryLogger();
std::shared_ptr<spdlog::logger> archiveServiceLogger();
} // namespace ProcessArchive
