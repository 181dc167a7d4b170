#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Shared {

// What passes through the dispatcher. Every action names its key,
// "Module.Type.case" (the case without its values); C++ cannot print a
// value's type, so each action type supplies it.
class Action {
public:
    virtual ~Action() = default;
    virtual std::string actionKey() const = 0;
    // A short descriptive text (the key followed by the values, for logs).
    virtual std::string actionDescription() const { return actionKey(); }
    // The name shown in the undo menu.
    virtual std::string actionName() const { return actionKey(); }
};

using ActionPtr = std::shared_ptr<const Action>;

// A feature's state; reduced on the main thread with every action.
class Store {
public:
    virtual ~Store() = default;
    virtual void updateState(const Action& action) = 0;
};

// A feature's side work; called on the "dispatcher-effects" queue with every
// action after every store has reduced it. Starts its own work and returns.
class Effect {
public:
    virtual ~Effect() = default;
    virtual void run(const ActionPtr& action) = 0;
};

} // namespace Shared
