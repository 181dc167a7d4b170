#pragma once

#include <functional>
#include <memory>

namespace CoreUI {

// Groups layer changes made on the interface thread. Layers here never
// animate by themselves, so disabling actions only records the wish; the
// completion block runs once every animation added inside the transaction
// has stopped (at commit when none was added).
class Transaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disable);
    static bool disableActions();
    static void setCompletionBlock(std::function<void()> block);

    // Runs `changes` inside one transaction with actions disabled.
    static void withoutActions(const std::function<void()>& changes);

    // Counts the animations of one transaction still running.
    class CompletionGroup {
    public:
        explicit CompletionGroup(std::function<void()> block) : block_(std::move(block)) {}
        void enter() { ++pending_; }
        void leave();
        void seal();

    private:
        void fireIfDone();
        std::function<void()> block_;
        int pending_ = 0;
        bool sealed_ = false;
    };

    // The group animations added now belong to; null outside a transaction
    // or when it has no completion block.
    static std::shared_ptr<CompletionGroup> currentGroup();
};

} // namespace CoreUI
