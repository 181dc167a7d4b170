#include "SourceIngestion/Shared/SourceIngestionLogger.h"

#include "Platform/Log/Log.h"

namespace SourceIngestion {

std::shared_ptr<Platform::Logger> sourceIngestionLogger() {
    static const auto logger = Platform::Log::logger("SourceIngestion");
    return logger;
}

} // namespace SourceIngestion
