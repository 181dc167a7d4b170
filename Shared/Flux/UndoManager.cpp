/*
 * Keeps two stacks of steps, newest at the back, where a step is a named list of handlers. Outside
 * undo and redo, a registration goes to the undo stack and empties the redo stack. Undo and redo
 * share one routine that pops a step, runs its handlers and gathers what they register into
 * performing_, which then goes onto the opposite stack. mode_ decides which of these paths a
 * registration or a name takes.
 */
#include "Shared/Flux/UndoManager.h"

#include <algorithm>

namespace Shared {

void UndoManager::setLevelsOfUndo(int levels) {
    levels_ = levels < 0 ? 0 : levels;
    trim(undoStack_);
    trim(redoStack_);
}

void UndoManager::trim(std::vector<Step>& stack) {
    // The oldest steps sit at the front: with 3 levels and 5 steps the first 2 are erased.
    if (levels_ > 0 && stack.size() > static_cast<std::size_t>(levels_))
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - levels_));
}

void UndoManager::registerUndo(const void* target, Handler handler) {
    Registration registration{target, std::move(handler)};
    if (mode_ != Mode::normal) {
        performing_->registrations.push_back(std::move(registration));
        return;
    }
    redoStack_.clear();
    // The first registration in a group pushes the step and later ones join it.
    if (groupDepth_ > 0 && groupHasStep_) {
        undoStack_.back().registrations.push_back(std::move(registration));
        return;
    }
    undoStack_.push_back(Step{{std::move(registration)}, {}});
    if (groupDepth_ > 0)
        groupHasStep_ = true;
    trim(undoStack_);
}

void UndoManager::setActionName(const std::string& name) {
    if (mode_ != Mode::normal) {
        // While a step runs, the name goes to the step being built; otherwise it goes to the
        // newest undo step.
        performing_->name = name;
    } else if (!undoStack_.empty()) {
        undoStack_.back().name = name;
    }
}

void UndoManager::beginUndoGrouping() {
    // Only the outermost begin resets the flag, so a nested group adds to the same step.
    if (groupDepth_++ == 0)
        groupHasStep_ = false;
}

void UndoManager::endUndoGrouping() {
    if (groupDepth_ > 0)
        --groupDepth_;
}

void UndoManager::perform(std::vector<Step>& from, Mode mode) {
    // A handler that calls undo() or redo() itself gets no effect, as mode_ is no longer normal.
    if (from.empty() || mode_ != Mode::normal)
        return;
    // Taken off the stack before any handler runs, because handlers may change the stacks.
    Step step = std::move(from.back());
    from.pop_back();
    mode_ = mode;
    performing_ = Step{{}, step.name};
    // Done in a destructor so that mode_ returns to normal even when a handler throws.
    struct Restore {
        UndoManager* self;
        Mode mode;
        ~Restore() {
            auto& to = mode == Mode::undoing ? self->redoStack_ : self->undoStack_;
            if (self->performing_ && !self->performing_->registrations.empty()) {
                // Handlers registered their inverses in order; undoing them runs in reverse.
                std::reverse(self->performing_->registrations.begin(),
                             self->performing_->registrations.end());
                to.push_back(std::move(*self->performing_));
                self->trim(to);
            }
            self->performing_.reset();
            self->mode_ = Mode::normal;
        }
    } restore{this, mode};
    for (auto it = step.registrations.rbegin(); it != step.registrations.rend(); ++it)
        it->handler();
}

void UndoManager::undo() {
    perform(undoStack_, Mode::undoing);
}
void UndoManager::redo() {
    perform(redoStack_, Mode::redoing);
}

void UndoManager::removeAllActions(const void* target) {
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& step : *stack)
            std::erase_if(step.registrations, [&](const Registration& r) { return r.target == target; });
        // Emptied steps go too, or canUndo() would report a step that does nothing.
        std::erase_if(*stack, [](const Step& s) { return s.registrations.empty(); });
    }
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

} // namespace Shared
