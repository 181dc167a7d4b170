/*
 * Runs operations in dependency order without blocking a thread to wait. An added operation is
 * observed together with its dependencies; when one reports that it finished, the notification
 * goes to a shared scheduler queue, which drops finished entries and requests a new pass. A pass
 * picks ready entries under the queue's lock and dispatches their start after releasing it.
 * Adding, resuming and changing the limit request a pass too, and each pass works from the current
 * state, not from what triggered it.
 */
#include "Pipeline/TaskManagement/Operation.h"

#include <algorithm>

namespace Pipeline {

std::optional<std::string> Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::setName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

bool Operation::isReady() const {
    // Lets a queue start a cancelled operation without waiting for its dependencies; an entry
    // leaves the list only after it was started.
    if (isCancelled())
        return true;
    // Loops over a copy, so this operation's lock is not held while its dependencies are asked.
    for (const auto& d : dependencies())
        if (!d->isFinished())
            return false;
    return true;
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    // An operation waiting for itself would not become ready unless cancelled. Longer cycles are
    // not checked, so callers must not build them.
    if (!operation || operation.get() == this)
        return;
    std::lock_guard lock(mutex_);
    if (std::find(dependencies_.begin(), dependencies_.end(), operation) == dependencies_.end())
        dependencies_.push_back(operation);
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    std::lock_guard lock(mutex_);
    dependencies_.erase(std::remove(dependencies_.begin(), dependencies_.end(), operation),
                        dependencies_.end());
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

// Ids are unique per operation only, so a caller watching several must keep each id with its
// operation.
std::uint64_t Operation::addChangeObserver(ChangeObserver observer) {
    std::lock_guard lock(mutex_);
    auto id = nextObserver_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void Operation::removeChangeObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [&](auto& p) { return p.first == id; }),
        observers_.end());
}

void Operation::willChangeValue(const std::string& key) {
    notify(key, false);
}
void Operation::didChangeValue(const std::string& key) {
    notify(key, true);
}

void Operation::notify(const std::string& key, bool did) {
    // Observers are called from a copy without the lock, because one that adds or removes an
    // observer would otherwise block on the non-recursive mutex. One removed meanwhile may still
    // get this call.
    std::vector<ChangeObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, o] : observers_)
            observers.push_back(o);
    }
    for (auto& o : observers)
        o(key, did);
}

namespace {
// Scheduling runs here, never under a task's own queue, so the change
// notifications (sent from a task's queue) only ever hand work over.
Platform::DispatchQueue& schedulerQueue() {
    // Never destroyed: a worker may still hand work to it while the process
    // exits; the dispatch runtime joins its threads at shutdown.
    static auto* queue = new Platform::DispatchQueue("operation-queue-scheduler");
    return *queue;
}
} // namespace

OperationQueue::OperationQueue(std::optional<Platform::DispatchQueue> underlyingQueue)
    : underlying_(std::move(underlyingQueue)) {}

OperationQueue::~OperationQueue() {
    for (auto& e : entries_)
        for (auto& [weak, id] : e.observations)
            if (auto op = weak.lock())
                op->removeChangeObserver(id);
}

std::optional<std::string> OperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void OperationQueue::setName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxCount_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(mutex_);
        // A negative count means no limit and 0 starts nothing; lowering it leaves running
        // operations alone.
        maxCount_ = count;
    }
    schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        // Suspending holds back new starts only; operations already handed over go on.
        suspended_ = suspended;
    }
    schedule();
}

void OperationQueue::setUnderlyingQueue(std::optional<Platform::DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    underlying_ = std::move(queue);
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> list;
    for (auto& e : entries_)
        list.push_back(e.operation);
    return list;
}

// The operation must not be null, and a shared_ptr must own the queue, or the weak pointer is
// empty and no pass runs. Add dependencies beforehand: later ones are not observed here.
void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    std::weak_ptr<OperationQueue> weak = weak_from_this();
    // Weak because the operation stores this observer and would otherwise own itself.
    std::weak_ptr<Operation> weakOp = operation;
    Entry entry{operation, false, {}};
    auto observe = [&](const std::shared_ptr<Operation>& target) {
        auto id = target->addChangeObserver([weak, weakOp](const std::string& key, bool did) {
            if (!did || key != "isFinished")
                return;
            schedulerQueue().async([weak, weakOp] {
                auto queue = weak.lock();
                auto op = weakOp.lock();
                if (queue && op)
                    queue->operationChanged(op);
            });
        });
        entry.observations.emplace_back(target, id);
    };
    // Observing before the final schedule leaves no gap: a dependency that finished earlier is
    // seen by that pass, one that finishes later triggers its own.
    observe(operation);
    for (auto& d : operation->dependencies())
        observe(d);
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    schedule();
}

void OperationQueue::operationChanged(const std::shared_ptr<Operation>&) {
    std::vector<std::pair<std::weak_ptr<Operation>, std::uint64_t>> dropped;
    {
        std::lock_guard lock(mutex_);
        // The operation passed in may only be waiting for the one that finished, so the whole list
        // is scanned.
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->started && it->operation->isFinished()) {
                dropped.insert(dropped.end(), it->observations.begin(), it->observations.end());
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [weak, id] : dropped)
        if (auto op = weak.lock())
            op->removeChangeObserver(id);
    schedule();
}

void OperationQueue::schedule() {
    std::weak_ptr<OperationQueue> weak = weak_from_this();
    schedulerQueue().async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<std::shared_ptr<Operation>> toStart;
        Platform::DispatchQueue target = Platform::DispatchQueue::global();
        {
            std::lock_guard lock(self->mutex_);
            if (self->suspended_)
                return;
            if (self->underlying_)
                target = *self->underlying_;
            int running = 0;
            for (auto& e : self->entries_)
                if (e.started && !e.operation->isFinished())
                    ++running;
            for (auto& e : self->entries_) {
                // With a limit of 2, one running and three ready, one starts, running becomes 2
                // and the loop stops. Entries are taken in the order added.
                if (self->maxCount_ >= 0 && running >= self->maxCount_)
                    break;
                if (e.started || !e.operation->isReady())
                    continue;
                // Set before start is called, so a later pass neither starts it twice nor leaves
                // it out of the running count.
                e.started = true;
                ++running;
                toStart.push_back(e.operation);
            }
        }
        // The block's shared_ptr keeps the operation alive until start returns.
        for (auto& op : toStart)
            target.async([op] { op->start(); });
    });
}

} // namespace Pipeline
