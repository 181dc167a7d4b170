/*
 * Turns the public queue calls into operations on a QueueCore, reached through the QueueOwner that
 * copies of a handle share. The async overloads end in enqueue(), with a barrier flag or a group
 * lease where asked; sync goes to runSync(), and asyncAfter waits on the queue's clock before
 * taking the async path. The main and global queues come from the DispatchRuntime, which is also
 * told of each queue built by the public constructor.
 */
#include "Platform/Dispatch/DispatchQueue.h"

#include <algorithm>
#include <thread>

#include "Platform/Dispatch/DispatchRuntime.h"
#include "Platform/Dispatch/QueueCore.h"

namespace Platform {

namespace {

// hardware_concurrency() may return 0 when the number is unknown; the lower bound turns 0 or 1
// into 2.
std::size_t defaultWidth() {
    return std::max(2u, std::thread::hardware_concurrency());
}

} // namespace

DispatchQueue::DispatchQueue(std::string label, Attributes attributes, std::shared_ptr<Clock> clock,
                             std::size_t maxConcurrency) {
    const bool concurrent = attributes == Attributes::concurrent;
    // A serial queue has width 1 whatever maxConcurrency says, so passing 8 still gives 1.
    const std::size_t width = concurrent ? (maxConcurrency ? maxConcurrency : defaultWidth()) : 1;
    if (!clock)
        clock = Clock::standard();
    auto core =
        std::make_shared<detail::QueueCore>(std::move(label), concurrent, width, std::move(clock), false);
    // The runtime keeps only a weak reference, so being registered does not prolong the queue's
    // life.
    detail::DispatchRuntime::instance().registerQueue(core);
    owner_ = std::make_shared<detail::QueueOwner>(std::move(core));
}

DispatchQueue::DispatchQueue(std::shared_ptr<detail::QueueOwner> owner) : owner_(std::move(owner)) {}

DispatchQueue DispatchQueue::main() {
    return DispatchQueue(detail::DispatchRuntime::instance().mainQueue());
}

DispatchQueue DispatchQueue::global() {
    return DispatchQueue(detail::DispatchRuntime::instance().globalQueue());
}

detail::QueueCore& DispatchQueue::core() const {
    return *owner_->core();
}

const std::string& DispatchQueue::label() const {
    return core().label();
}
bool DispatchQueue::isConcurrent() const {
    return core().concurrent();
}
std::size_t DispatchQueue::maxConcurrency() const {
    return core().width();
}
const std::shared_ptr<Clock>& DispatchQueue::clock() const {
    return core().clock();
}

void DispatchQueue::async(std::function<void()> work) const {
    async(DispatchWorkItemFlags::none, std::move(work));
}

void DispatchQueue::async(DispatchWorkItemFlags flags, std::function<void()> work) const {
    core().enqueue(detail::QueueItem{std::move(work), flags == DispatchWorkItemFlags::barrier, nullptr, {}});
}

void DispatchQueue::async(const DispatchGroup& group, std::function<void()> work) const {
    async(group, DispatchWorkItemFlags::none, std::move(work));
}

void DispatchQueue::async(const DispatchGroup& group, DispatchWorkItemFlags flags,
                          std::function<void()> work) const {
    // Entered on the calling thread before the work is queued, so a wait() or notify() right after
    // this call already counts it.
    group.enter();
    core().enqueue(detail::QueueItem{std::move(work), flags == DispatchWorkItemFlags::barrier, nullptr,
                                     detail::GroupLease(group)});
}

void DispatchQueue::async(const DispatchWorkItem& item) const {
    async(item.flags(), [item] { item.perform(); });
}

void DispatchQueue::syncImpl(DispatchWorkItemFlags flags, const std::function<void()>& work) const {
    core().runSync(flags == DispatchWorkItemFlags::barrier, work);
}

void DispatchQueue::asyncAfter(DispatchTime deadline, std::function<void()> work) const {
    // Only a weak reference: work waiting for a deadline must not outlive its queue (and
    // with it, usually, the object whose members the work touches).
    std::weak_ptr<detail::QueueOwner> weak = owner_;
    // The lambda is mutable so that work can be moved out; in a const one, std::move would copy
    // it.
    clock()->wakeAt(deadline, [weak, work = std::move(work)]() mutable {
        if (auto owner = weak.lock())
            DispatchQueue(std::move(owner)).async(std::move(work));
    });
}

void DispatchQueue::asyncAfter(DispatchTime deadline, const DispatchWorkItem& item) const {
    std::weak_ptr<detail::QueueOwner> weak = owner_;
    clock()->wakeAt(deadline, [weak, item] {
        auto owner = weak.lock();
        // Looked at when the deadline arrives, so an item cancelled while waiting is not queued at
        // all.
        if (owner && !item.isCancelled())
            DispatchQueue(std::move(owner)).async(item);
    });
}

void DispatchQueue::asyncAfter(DispatchTimeInterval delay, std::function<void()> work) const {
    // Measured on the queue's own clock: with a ManualClock standing at 1 h, a delay of 5 s gives
    // the deadline 1 h 5 s.
    asyncAfter(clock()->now() + delay, std::move(work));
}

bool DispatchQueue::isCurrent() const {
    return core().isCurrent();
}

std::string DispatchQueue::currentLabel() {
    auto* current = detail::QueueCore::innermostCurrent();
    return current ? current->label() : std::string();
}

void shutdownDispatch() {
    detail::DispatchRuntime::instance().shutdown();
}

} // namespace Platform
