#include "MediaIO/MediaIOLogger.h"

#include "Platform/Log/ModuleLogger.h"

namespace MediaIO {
namespace {
// Never destroyed: destructors of other statics log at exit.
Platform::ModuleLogger& slot() {
    static auto* instance = new Platform::ModuleLogger("");
    return *instance;
}
} // namespace

std::shared_ptr<Platform::Logger> mediaIOLogger() { return slot().logger(); }
void setMediaIOLogger(std::shared_ptr<Platform::Logger> logger) { slot().setLogger(std::move(logger)); }

} // namespace MediaIO
