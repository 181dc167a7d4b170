/*
 * Fills in the two hooks of a cache environment with a repeating timer on the main queue and an
 * observer on the default notification center. Each hook returns a callable that ends what it
 * started, so the caller must keep that callable in order to stop it.
 */
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSourceTimer.h"
#include "Platform/NotificationCenter/NotificationCenter.h"
#include "Shared/Utils/LRUCache.h"

namespace Shared {

LRUCacheEnvironment LRUCacheEnvironment::standard() {
    LRUCacheEnvironment env;
    env.startRepeatingTimer = [](double seconds, std::function<void()> tick) -> Stop {
        Platform::DispatchSourceTimer timer(Platform::DispatchQueue::main());
        timer.setEventHandler(std::move(tick));
        timer.schedule(std::chrono::duration_cast<Platform::DispatchTimeInterval>(
            std::chrono::duration<double>(seconds)));
        timer.resume();
        return [timer] { timer.cancel(); };
    };
    env.observeNotification = [](const std::string& name, std::function<void()> handler) -> Stop {
        // The token sits behind a shared pointer, so copies of the returned callable all cancel
        // the same observation.
        auto token = std::make_shared<Platform::ObserverToken>(
            Platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [handler](const Platform::Notification&) { handler(); }));
        return [token] { token->cancel(); };
    };
    return env;
}

} // namespace Shared
