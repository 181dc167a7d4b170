#pragma once

#include <memory>

#include "Platform/Log/Logger.h"

namespace ProcessArchive {
// Loggers labelled "ProcessArchiveRepository" and "MessageQueueArchiveService",
// writing to the application's log destinations.
std::shared_ptr<Platform::Logger> repositoryLogger();
std::shared_ptr<Platform::Logger> archiveServiceLogger();
} // namespace ProcessArchive
