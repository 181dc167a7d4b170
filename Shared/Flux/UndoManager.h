#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Shared {

// A window's undo stack, without any interface toolkit. Registrations made
// while undoing become the redo step and those made while redoing the undo
// step; grouping turns several registrations into one step. Main thread only.
class UndoManager {
public:
    using Handler = std::function<void()>;

    // 0 means unlimited.
    int levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(int levels);

    // target identifies the registration for removeAllActions(withTarget).
    void registerUndo(const void* target, Handler handler);
    void setActionName(const std::string& name);
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return groupDepth_; }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    void undo();
    void redo();
    std::string undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
    std::string redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }
    std::size_t undoCount() const { return undoStack_.size(); }
    void removeAllActions(const void* target);
    void removeAllActions();

private:
    struct Registration {
        const void* target;
        Handler handler;
    };
    struct Step {
        std::vector<Registration> registrations;
        std::string name;
    };
    enum class Mode { normal, undoing, redoing };
    std::vector<Step>& destination();
    void perform(std::vector<Step>& from, Mode mode);
    void trim(std::vector<Step>& stack);

    int levels_ = 0;
    int groupDepth_ = 0;
    bool groupHasStep_ = false;
    Mode mode_ = Mode::normal;
    std::optional<Step> performing_; // the step that registrations during undo/redo build
    std::vector<Step> undoStack_;
    std::vector<Step> redoStack_;
};

// A window or view that owns an undo manager.
class UndoResponder {
public:
    virtual ~UndoResponder() = default;
    virtual std::shared_ptr<UndoManager> undoManager() = 0;
};

} // namespace Shared
