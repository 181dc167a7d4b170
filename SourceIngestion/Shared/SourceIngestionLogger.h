#pragma once

#include <memory>

namespace Platform {
class Logger;
}

namespace SourceIngestion {

// The ingestion module's logger.
std::shared_ptr<Platform::Logger> sourceIngestionLogger();

} // namespace SourceIngestion
