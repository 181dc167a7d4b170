/*
 * Keeps a per-thread stack of open transactions and fires a completion block once its transaction
 * is committed and its animations have stopped. begin pushes a frame and commit pops it and seals
 * its group; Layer enters the group when an animation is added and leaves it when that animation
 * stops.
 */
#include "Core/UI/Layers/Transaction.h"

#include <vector>

namespace CoreUI {

namespace {
struct Frame {
    bool disableActions = false;
    std::shared_ptr<Transaction::CompletionGroup> group;
};
std::vector<Frame>& stack() {
    thread_local std::vector<Frame> frames;
    return frames;
}
} // namespace

void Transaction::CompletionGroup::leave() {
    if (pending_ > 0)
        --pending_;
    fireIfDone();
}

void Transaction::CompletionGroup::seal() {
    sealed_ = true;
    fireIfDone();
}

void Transaction::CompletionGroup::fireIfDone() {
    if (sealed_ && pending_ == 0 && block_) {
        // The block is moved out before it runs, so it fires at most once even if it reaches this
        // group again.
        auto block = std::move(block_);
        block_ = nullptr;
        block();
    }
}

void Transaction::begin() {
    Frame frame;
    // A nested transaction starts with the outer one's setting; changing it later does not affect
    // the outer frame.
    if (!stack().empty())
        frame.disableActions = stack().back().disableActions;
    stack().push_back(std::move(frame));
}

void Transaction::commit() {
    if (stack().empty())
        return;
    auto group = std::move(stack().back().group);
    // The frame is popped before sealing, so a block that fires here and opens transactions of its
    // own works on the outer stack.
    stack().pop_back();
    if (group)
        group->seal();
}

void Transaction::setDisableActions(bool disable) {
    if (!stack().empty())
        stack().back().disableActions = disable;
}

bool Transaction::disableActions() {
    return !stack().empty() && stack().back().disableActions;
}

void Transaction::setCompletionBlock(std::function<void()> block) {
    if (stack().empty())
        return;
    stack().back().group = block ? std::make_shared<CompletionGroup>(std::move(block)) : nullptr;
}

void Transaction::withoutActions(const std::function<void()>& changes) {
    begin();
    setDisableActions(true);
    try {
        changes();
    } catch (...) {
        // Committing on the error path too keeps begin and commit balanced.
        commit();
        throw;
    }
    commit();
}

// Searches outward from the innermost frame, so animations added in a nested transaction without a
// block count towards the enclosing one.
std::shared_ptr<Transaction::CompletionGroup> Transaction::currentGroup() {
    for (auto it = stack().rbegin(); it != stack().rend(); ++it)
        if (it->group)
            return it->group;
    return nullptr;
}

} // namespace CoreUI
