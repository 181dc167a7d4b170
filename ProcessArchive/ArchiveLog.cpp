#include "ProcessArchive/ArchiveLog.h"

#include "Platform/Log/ModuleLogger.h"

namespace ProcessArchive {

// Never destroyed: destructors log at exit.
std::shared_ptr<Platform::Logger> repositoryLogger() {
    static auto* slot = new Platform::ModuleLogger("ProcessArchiveRepository");
    return slot->logger();
}

std::shared_ptr<Platform::Logger> archiveServiceLogger() {
    static auto* slot = new Platform::ModuleLogger("MessageQueueArchiveService");
    return slot->logger();
}

} // namespace ProcessArchive
