#pragma once

// Before the annotations of a folder source are written into its sidecars:
// reads again, metadata only, the sidecars that changed on disk since Quillo
// last read them, and waits for that pass. The answer tells whether the
// write may go ahead. Keeps nothing between calls; safe from any thread.

#include <memory>
#include <set>
#include <string>

namespace Platform {
class Logger;
class Resolver;
} // namespace Platform
namespace Persistence {
class Source;
}
namespace Shared {
class CommandScheduler;
class EventBus;
} // namespace Shared

namespace SourceIngestion {

class SourceSyncRepository;

class StaleSideCarRefresher {
public:
    StaleSideCarRefresher(std::shared_ptr<SourceSyncRepository> sourceSyncRepository,
                          std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                          std::shared_ptr<Shared::EventBus> eventBus, std::shared_ptr<Platform::Logger> logger);
    static std::shared_ptr<StaleSideCarRefresher> resolve(Platform::Resolver& resolver);

    // True when the caller may write: not a folder source, nothing to check,
    // nothing stale, or the stale sidecars were read again. False (logged)
    // when they could not be checked or read again in `timeOut` seconds.
    bool refreshStaleSideCars(const Persistence::Source& of, const std::set<std::string>& representationsUuids,
                              double timeOut) const;

private:
    void warn(const Persistence::Source& source, const std::string& text) const;

    std::shared_ptr<SourceSyncRepository> sourceSyncRepository;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler;
    std::shared_ptr<Shared::EventBus> eventBus;
    std::shared_ptr<Platform::Logger> logger;
};

} // namespace SourceIngestion
