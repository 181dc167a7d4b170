#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchWorkItem.h"
#include "Shared/Flux/Action.h"
#include "Shared/Flux/UndoManager.h"

namespace Shared {

enum class UndoGroupingState { Start, End, None };

// An identity only: registrations made with an entry as target can be
// withdrawn without touching others.
class UndoEntry {};

// The one dispatcher of store actions: stores reduce each action on the main
// queue, in dispatch order; then every effect runs it on the serial
// "dispatcher-effects" queue, one work item per effect.
class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
public:
    // The clock times debounced dispatch (tests pass a manual one).
    static std::shared_ptr<Dispatcher> make(std::shared_ptr<Platform::Clock> clock = nullptr);

    void registerStore(std::shared_ptr<Store> store);
    void registerEffect(std::shared_ptr<Effect> effect);
    void registerStores(const std::vector<std::shared_ptr<Store>>& stores);
    void registerEffects(const std::vector<std::shared_ptr<Effect>>& effects);

    void dispatch(const ActionPtr& action);
    void dispatch(const std::vector<ActionPtr>& actions);
    // Replaces a pending debounced dispatch of the same keys.
    void dispatchDebounced(const std::vector<ActionPtr>& actions, double delaySeconds);
    // The action keys joined with "|".
    static std::string debounceKey(const std::vector<ActionPtr>& actions);

    const Platform::DispatchQueue& effectQueue() const { return effectQueue_; }

    // --- Undo ---
    // Where a responder's undo manager is found; none gives the main window's.
    using Responder = std::shared_ptr<UndoResponder>;
    void setMainWindowProvider(std::function<Responder()> provider);
    std::shared_ptr<UndoManager> undoManager(const Responder& responder);

    void dispatchUndoable(const ActionPtr& action, const ActionPtr& undo,
                          const std::optional<std::string>& actionName, const Responder& responder,
                          UndoGroupingState grouping = UndoGroupingState::None);
    void registerUndo(const ActionPtr& action, const ActionPtr& undo,
                      const std::optional<std::string>& actionName, const Responder& responder,
                      UndoGroupingState grouping = UndoGroupingState::None);
    void dispatchUndoable(const ActionPtr& action, const ActionPtr& redo, const ActionPtr& undo,
                          const std::optional<std::string>& actionName, const Responder& responder,
                          UndoGroupingState grouping = UndoGroupingState::None);
    void dispatchWithUndo(const std::vector<ActionPtr>& actions, const std::vector<ActionPtr>& undo,
                          const std::string& actionName, const Responder& responder);
    void dispatchWithUndo(const std::vector<ActionPtr>& actions, const std::vector<ActionPtr>& undo,
                          const std::string& actionName, const std::shared_ptr<UndoEntry>& target,
                          const Responder& responder);
    void removeUndoActions(const std::shared_ptr<UndoEntry>& target, const Responder& responder);

    static constexpr int kUndoLevels = 250;

private:
    explicit Dispatcher(std::shared_ptr<Platform::Clock> clock);
    void reduceAndScheduleEffects(const ActionPtr& action);
    struct Record {
        std::vector<ActionPtr> first;
        std::vector<ActionPtr> second;
        std::optional<std::string> name;
        std::shared_ptr<UndoEntry> entry; // entry variants only
        std::weak_ptr<UndoResponder> responder;
    };
    void registerRecord(const std::shared_ptr<UndoManager>& manager, Record record,
                        const std::string& menuName);
    std::shared_ptr<UndoManager> lookUpUndoManager(const Responder& responder);

    std::vector<std::shared_ptr<Store>> stores_;
    std::mutex effectsMutex_;
    std::vector<std::shared_ptr<Effect>> effects_;
    Platform::DispatchQueue effectQueue_;
    Platform::DispatchQueue debounceQueue_;
    std::mutex workItemsMutex_;
    std::map<std::string, Platform::DispatchWorkItem> workItems_;
    std::mutex windowMutex_;
    std::function<Responder()> mainWindow_;
};

// Runs work on queue, inline when already on it (no dead-lock).
template <typename F>
auto syncUnlessOnQueue(const Platform::DispatchQueue& queue, F&& work) -> std::invoke_result_t<F&> {
    if (queue.isCurrent())
        return work();
    return queue.sync(std::forward<F>(work));
}

} // namespace Shared
