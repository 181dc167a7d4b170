/*
 * Sends actions through the stores on the main queue and then to the effects on their own queue.
 * Every dispatching path, debounced, undoable or replayed from the undo stack, ends in dispatch(),
 * which moves to the main queue when needed. Undo works by storing pairs of action lists: running
 * one dispatches its first list and registers the pair again with the lists swapped. Effects,
 * debounced items and the window provider each have their own mutex, while the stores have none.
 */
#include "Shared/Flux/Dispatcher.h"

namespace Shared {

std::shared_ptr<Dispatcher> Dispatcher::make(std::shared_ptr<Platform::Clock> clock) {
    // A shared owner is required from the start: shared_from_this() is used for effects,
    // debouncing and undo, and throws without one.
    return std::shared_ptr<Dispatcher>(new Dispatcher(std::move(clock)));
}

Dispatcher::Dispatcher(std::shared_ptr<Platform::Clock> clock)
    : effectQueue_("dispatcher-effects"),
      debounceQueue_("io.tavik.dispatcher.debounce", Platform::DispatchQueue::Attributes::serial,
                     std::move(clock)) {}

void Dispatcher::registerStore(std::shared_ptr<Store> store) {
    // `stores_` has no lock and is read on the main queue, so stores must be registered there or
    // before actions flow, and never from within updateState().
    stores_.push_back(std::move(store));
}

void Dispatcher::registerEffect(std::shared_ptr<Effect> effect) {
    std::lock_guard lock(effectsMutex_);
    effects_.push_back(std::move(effect));
}

void Dispatcher::registerStores(const std::vector<std::shared_ptr<Store>>& stores) {
    for (const auto& s : stores)
        registerStore(s);
}

void Dispatcher::registerEffects(const std::vector<std::shared_ptr<Effect>>& effects) {
    for (const auto& e : effects)
        registerEffect(e);
}

void Dispatcher::reduceAndScheduleEffects(const ActionPtr& action) {
    // Stores run synchronously in registration order, so by the time an effect starts, all of them
    // have seen the action.
    for (const auto& store : stores_)
        store->updateState(*action);
    auto self = shared_from_this();
    effectQueue_.async([self, action] {
        // The list is copied when this item runs, and the lock is released before any effect
        // starts. Each effect then gets its own work item.
        std::vector<std::shared_ptr<Effect>> effects;
        {
            std::lock_guard lock(self->effectsMutex_);
            effects = self->effects_;
        }
        for (const auto& effect : effects)
            self->effectQueue_.async([effect, action] { effect->run(action); });
    });
}

void Dispatcher::dispatch(const ActionPtr& action) {
    dispatch(std::vector<ActionPtr>{action});
}

void Dispatcher::dispatch(const std::vector<ActionPtr>& actions) {
    auto main = Platform::DispatchQueue::main();
    for (const auto& action : actions) {
        if (!action)
            continue;
        // On the main queue the stores are updated before dispatch() returns. From elsewhere the
        // call returns at once and each action becomes its own main-queue item, so the caller
        // cannot rely on the new state yet.
        if (main.isCurrent()) {
            reduceAndScheduleEffects(action);
        } else {
            auto self = shared_from_this();
            main.async([self, action] { self->reduceAndScheduleEffects(action); });
        }
    }
}

std::string Dispatcher::debounceKey(const std::vector<ActionPtr>& actions) {
    std::string key;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i)
            key += "|";
        // Two actions give "M.T.a|M.T.b"; a null second one gives "M.T.a|". The keys leave out the
        // actions' values, so the same actions with other values replace the pending ones.
        if (actions[i])
            key += actions[i]->actionKey();
    }
    return key;
}

void Dispatcher::dispatchDebounced(const std::vector<ActionPtr>& actions, double delaySeconds) {
    if (actions.empty())
        return;
    auto key = debounceKey(actions);
    // Held weakly, so a pending delay does not keep the dispatcher alive; if it is gone, nothing
    // is dispatched.
    std::weak_ptr<Dispatcher> weak = shared_from_this();
    Platform::DispatchWorkItem item([weak, actions] {
        if (auto self = weak.lock())
            self->dispatch(actions);
    });
    {
        // Cancelling the old item and storing the new one under one lock keeps a single live item
        // per key. With a delay of 0.3 s, calls at 0 s and 0.2 s lead to one dispatch at about 0.5
        // s, carrying the second call's actions.
        std::lock_guard lock(workItemsMutex_);
        if (auto it = workItems_.find(key); it != workItems_.end())
            it->second.cancel();
        workItems_.insert_or_assign(key, item);
    }
    auto delay = std::chrono::duration_cast<Platform::DispatchTimeInterval>(
        std::chrono::duration<double>(delaySeconds < 0 ? 0 : delaySeconds));
    // The delay runs on the injected clock; the dispatch itself on the main queue.
    debounceQueue_.asyncAfter(delay, [item] {
        // The timer of a replaced item still fires; this check is what makes it end without
        // effect.
        if (item.isCancelled())
            return;
        Platform::DispatchQueue::main().async([item] { item.perform(); });
    });
}

// --- Undo ---

void Dispatcher::setMainWindowProvider(std::function<Responder()> provider) {
    std::lock_guard lock(windowMutex_);
    mainWindow_ = std::move(provider);
}

std::shared_ptr<UndoManager> Dispatcher::lookUpUndoManager(const Responder& responder) {
    std::shared_ptr<UndoManager> manager;
    if (responder) {
        manager = responder->undoManager();
    } else {
        // The provider is copied so that it runs without the lock and may itself call
        // setMainWindowProvider().
        std::function<Responder()> provider;
        {
            std::lock_guard lock(windowMutex_);
            provider = mainWindow_;
        }
        if (auto window = provider ? provider() : nullptr)
            manager = window->undoManager();
    }
    // Only a manager reporting 0 levels gets the default limit; one that already has a limit keeps
    // it.
    if (manager && manager->levelsOfUndo() == 0)
        manager->setLevelsOfUndo(kUndoLevels);
    return manager;
}

std::shared_ptr<UndoManager> Dispatcher::undoManager(const Responder& responder) {
    // The lookup runs on the main queue. Callers elsewhere wait for it, so they must not hold a
    // lock that main-queue work needs; callers already on it run the lookup directly to avoid
    // waiting on themselves.
    return syncUnlessOnQueue(Platform::DispatchQueue::main(), [&] { return lookUpUndoManager(responder); });
}

namespace {
std::string firstName(const std::vector<ActionPtr>& actions) {
    return actions.empty() || !actions.front() ? std::string("undo") : actions.front()->actionName();
}
} // namespace

void Dispatcher::registerRecord(const std::shared_ptr<UndoManager>& manager, Record record,
                                const std::string& menuName) {
    // The undo stack belongs to a window the dispatcher itself reaches, so it
    // holds the dispatcher weakly: a strong hold would keep both alive forever.
    std::weak_ptr<Dispatcher> weak = shared_from_this();
    // The address serves as the key by which removeUndoActions() finds records. The handler's copy
    // of the record owns the entry, so that address cannot be reused while the handler exists.
    const void* target =
        record.entry ? static_cast<const void*>(record.entry.get()) : static_cast<const void*>(this);
    manager->registerUndo(target, [weak, record] {
        auto self = weak.lock();
        if (!self)
            return;
        Responder responder = record.entry ? record.responder.lock() : nullptr;
        auto again = self->undoManager(responder);
        if (again) {
            Record swapped = record;
            // If `first` is {hide} and `second` is {show}, this run dispatches hide and registers
            // {show} before {hide}, so the next run dispatches show. An explicit name is kept in
            // both directions.
            std::swap(swapped.first, swapped.second);
            // Named after what is dispatched now.
            self->registerRecord(again, swapped, record.name.value_or(firstName(record.first)));
        }
        self->dispatch(record.first);
    });
    manager->setActionName(menuName);
}

void Dispatcher::dispatchUndoable(const ActionPtr& action, const ActionPtr& undo,
                                  const std::optional<std::string>& actionName, const Responder& responder,
                                  UndoGroupingState grouping) {
    dispatchUndoable(action, action, undo, actionName, responder, grouping);
}

// `redo` may differ from `action`: the first run dispatches `action`, later repetitions dispatch
// `redo`. Without an undo manager the action is still dispatched, just not undoable.
void Dispatcher::dispatchUndoable(const ActionPtr& action, const ActionPtr& redo, const ActionPtr& undo,
                                  const std::optional<std::string>& actionName, const Responder& responder,
                                  UndoGroupingState grouping) {
    auto manager = undoManager(responder);
    // The group must be open before the record is registered. A call with Start needs a later one
    // with End that reaches the same manager; everything registered between them is undone as one
    // step.
    if (manager && grouping == UndoGroupingState::Start)
        manager->beginUndoGrouping();
    if (manager) {
        registerRecord(manager, Record{{undo}, {redo}, actionName, nullptr, {}},
                       actionName.value_or(action ? action->actionName() : std::string("undo")));
    }
    dispatch(action);
    // Closed only after the dispatch, so undo records that stores register during a main-queue
    // dispatch still join the group.
    if (manager && grouping == UndoGroupingState::End)
        manager->endUndoGrouping();
}

// For a change that has already been made: `action` is not dispatched here, only kept for redo and
// for the menu name.
void Dispatcher::registerUndo(const ActionPtr& action, const ActionPtr& undo,
                              const std::optional<std::string>& actionName, const Responder& responder,
                              UndoGroupingState grouping) {
    auto manager = undoManager(responder);
    if (manager && grouping == UndoGroupingState::Start)
        manager->beginUndoGrouping();
    if (manager) {
        registerRecord(manager, Record{{undo}, {action}, actionName, nullptr, {}},
                       actionName.value_or(action ? action->actionName() : std::string("undo")));
    }
    if (manager && grouping == UndoGroupingState::End)
        manager->endUndoGrouping();
}

void Dispatcher::dispatchWithUndo(const std::vector<ActionPtr>& actions, const std::vector<ActionPtr>& undo,
                                  const std::string& actionName, const Responder& responder) {
    // The whole list becomes one record, and `undo` is dispatched in the order given, not
    // reversed. For actions A, B whose order matters, pass the undo of B first.
    if (auto manager = undoManager(responder))
        registerRecord(manager, Record{undo, actions, actionName, nullptr, {}}, actionName);
    dispatch(actions);
}

void Dispatcher::dispatchWithUndo(const std::vector<ActionPtr>& actions, const std::vector<ActionPtr>& undo,
                                  const std::string& actionName, const std::shared_ptr<UndoEntry>& target,
                                  const Responder& responder) {
    if (auto manager = undoManager(responder))
        registerRecord(manager, Record{undo, actions, actionName, target, responder}, actionName);
    dispatch(actions);
}

void Dispatcher::removeUndoActions(const std::shared_ptr<UndoEntry>& target, const Responder& responder) {
    if (auto manager = undoManager(responder))
        manager->removeAllActions(target.get());
}

} // namespace Shared
