#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/NotificationCenter/Notification.h"

namespace Platform {

namespace NotificationDetail {
struct Observer;
struct CenterState;
} // namespace NotificationDetail

// Keeps one observation alive: destroying the token, cancel() or
// NotificationCenter::removeObserver stops delivery. Once cancel() returns,
// the handler is not running on any other thread and will not run again
// (cancelling from inside the handler itself is allowed).
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void cancel();
    bool isActive() const { return observer_ != nullptr; }

private:
    friend class NotificationCenter;
    ObserverToken(std::shared_ptr<NotificationDetail::Observer> observer,
                  std::weak_ptr<NotificationDetail::CenterState> center);

    std::shared_ptr<NotificationDetail::Observer> observer_;
    std::weak_ptr<NotificationDetail::CenterState> center_;
};

// Named notifications with observers. Handlers run synchronously on the
// posting thread, or through the executor given when observing (for example
// a function that submits to a dispatch queue). No lock is held while a
// handler runs, so handlers may post, add and remove observers.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Executor = std::function<void(std::function<void()>)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide center.
    static NotificationCenter& defaultCenter();

    // Observes notifications named `name` (every name when empty) posted by
    // `sender` (any sender when null). An exception thrown by a handler is
    // dropped so that the other observers still receive the notification.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, Handler handler,
                                            Executor executor = {});
    void removeObserver(ObserverToken& token) { token.cancel(); }

    // Delivers to the observers registered when posting starts, in the order
    // they were added.
    void post(Notification notification);
    void post(std::string name, const void* sender = nullptr, NotificationUserInfo userInfo = {}) {
        post(Notification{std::move(name), sender, std::move(userInfo)});
    }

private:
    std::shared_ptr<NotificationDetail::CenterState> state_;
};

} // namespace Platform
