#include "Platform/NotificationCenter/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {
namespace NotificationDetail {

struct Observer {
    std::string name;
    const void* sender = nullptr;
    NotificationCenter::Handler handler;
    NotificationCenter::Executor executor;

    std::mutex mutex;
    std::condition_variable idle;
    bool active = true;
    std::vector<std::thread::id> running; // threads inside the handler right now

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (sender == nullptr || sender == n.sender);
    }

    void deliver(const Notification& notification) {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex);
            if (!active)
                return;
            running.push_back(self);
        }
        try {
            handler(notification);
        } catch (...) {
            // An observer's failure is its own: the poster and the other observers go on.
        }
        std::lock_guard lock(mutex);
        running.erase(std::find(running.begin(), running.end(), self));
        idle.notify_all();
    }

    // Stops delivery and waits for deliveries on other threads to finish.
    void deactivate() {
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(mutex);
        active = false;
        idle.wait(lock, [&] {
            return std::all_of(running.begin(), running.end(), [&](auto id) { return id == self; });
        });
    }
};

struct CenterState {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;

    void remove(const Observer* observer) {
        std::lock_guard lock(mutex);
        std::erase_if(observers, [&](const auto& o) { return o.get() == observer; });
    }
};

} // namespace NotificationDetail

using NotificationDetail::CenterState;
using NotificationDetail::Observer;

ObserverToken::ObserverToken(std::shared_ptr<Observer> observer, std::weak_ptr<CenterState> center)
    : observer_(std::move(observer)), center_(std::move(center)) {}

ObserverToken::~ObserverToken() {
    cancel();
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : observer_(std::move(other.observer_)), center_(std::move(other.center_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        cancel();
        observer_ = std::move(other.observer_);
        center_ = std::move(other.center_);
    }
    return *this;
}

void ObserverToken::cancel() {
    auto observer = std::move(observer_);
    observer_.reset();
    if (!observer)
        return;
    if (auto center = center_.lock())
        center->remove(observer.get());
    center_.reset();
    observer->deactivate();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<CenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Handler handler,
                                              Executor executor) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->sender = sender;
    observer->handler = std::move(handler);
    observer->executor = std::move(executor);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers.push_back(observer);
    }
    return ObserverToken(std::move(observer), state_);
}

void NotificationCenter::post(Notification notification) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& o : state_->observers)
            if (o->matches(notification))
                targets.push_back(o);
    }
    if (targets.empty())
        return;
    auto shared = std::make_shared<const Notification>(std::move(notification));
    for (const auto& observer : targets) {
        if (observer->executor) {
            try {
                observer->executor([observer, shared] { observer->deliver(*shared); });
            } catch (...) {
                // A queue that refuses work loses this delivery only.
            }
        } else {
            observer->deliver(*shared);
        }
    }
}

} // namespace Platform
