/*
 * Tests the Dispatcher, which passes actions to stores on the main queue and then to effects on a
 * queue of their own, along with its debouncing and undo support. The test thread acts as the main
 * thread: main-queue work runs only while a test pumps it, through onMain, runMainQueue or
 * drainMainQueue. Recording stores and effects write to a Log and check which thread they run on.
 * Tests that dispatch drain the effect queue before they end, because effects hold references to
 * locals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/RunLoop.h"
#include "Shared/Flux/Dispatcher.h"

using namespace Shared;
using namespace std::chrono_literals;

namespace {

struct TestAction : Action {
    std::string key;
    int value;
    TestAction(std::string k, int v) : key(std::move(k)), value(v) {}
    std::string actionKey() const override { return key; }
    std::string actionName() const override { return "name of " + key; }
};

ActionPtr act(const std::string& k, int v = 0) {
    return std::make_shared<TestAction>(k, v);
}

struct Log {
    // Effects write from another thread than the one that reads, so both sides lock; get() returns
    // a copy that can be compared without holding the lock.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string s) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(s));
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Must be constructed on the test thread, whose id it takes as the main thread. The log is held by
// reference and has to outlive the store.
struct RecordingStore : Store {
    Log& log;
    std::string name;
    std::thread::id mainThread;
    RecordingStore(Log& l, std::string n)
        : log(l), name(std::move(n)), mainThread(std::this_thread::get_id()) {}
    void updateState(const Action& a) override {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        // The unchecked cast is valid only because these tests dispatch nothing but TestAction.
        auto& t = static_cast<const TestAction&>(a);
        log.add(name + ":" + t.key + "=" + std::to_string(t.value));
    }
};

struct RecordingEffect : Effect {
    Log& log;
    std::string name;
    std::thread::id mainThread = std::this_thread::get_id();
    RecordingEffect(Log& l, std::string n) : log(l), name(std::move(n)) {}
    void run(const ActionPtr& a) override {
        EXPECT_NE(std::this_thread::get_id(), mainThread);
        EXPECT_EQ(Platform::DispatchQueue::currentLabel(), "dispatcher-effects");
        auto& t = static_cast<const TestAction&>(*a);
        log.add(name + ":" + t.key + "=" + std::to_string(t.value));
    }
};

// Runs the test body as main-queue work so dispatch sees the main queue.
template <typename F> void onMain(F&& body) {
    // A plain bool is enough, since the body runs on the same thread that pumps the queue and
    // tests the flag.
    bool done = false;
    Platform::DispatchQueue::main().async([&] {
        body();
        done = true;
    });
    Platform::runMainQueue([&] { return done; }, 5s);
    // ASSERT returns from this helper only; the calling test goes on after a failure.
    ASSERT_TRUE(done);
}

void waitForEffects(const std::shared_ptr<Dispatcher>& d) {
    // An empty sync returns once the work queued before it is done. Repeating it also covers work
    // that was added behind the first round.
    for (int i = 0; i < 3; ++i)
        d->effectQueue().sync([] {});
}

struct Window : UndoResponder {
    std::shared_ptr<UndoManager> manager = std::make_shared<UndoManager>();
    std::shared_ptr<UndoManager> undoManager() override { return manager; }
};

} // namespace

TEST(Dispatcher, StoresReduceInOrderThenEffectsRunOnTheirQueue) {
    Log stores, effects;
    auto d = Dispatcher::make();
    d->registerStores(
        {std::make_shared<RecordingStore>(stores, "s1"), std::make_shared<RecordingStore>(stores, "s2")});
    d->registerEffects(
        {std::make_shared<RecordingEffect>(effects, "e1"), std::make_shared<RecordingEffect>(effects, "e2")});
    onMain([&] {
        d->dispatch(std::vector<ActionPtr>{act("M.A.first", 1), act("M.A.second", 2)});
        // Reduced synchronously on the main queue.
        EXPECT_EQ(stores.get(), (std::vector<std::string>{"s1:M.A.first=1", "s2:M.A.first=1",
                                                          "s1:M.A.second=2", "s2:M.A.second=2"}));
    });
    waitForEffects(d);
    EXPECT_EQ(effects.get(), (std::vector<std::string>{"e1:M.A.first=1", "e2:M.A.first=1", "e1:M.A.second=2",
                                                       "e2:M.A.second=2"}));
}

TEST(Dispatcher, BackgroundDispatchIsReducedLaterOnMain) {
    Log stores;
    auto d = Dispatcher::make();
    d->registerStore(std::make_shared<RecordingStore>(stores, "s"));
    std::thread([&] { d->dispatch(act("M.A.bg", 7)); }).join();
    // The thread has been joined, so dispatch() returned without waiting for main. Nothing is
    // reduced yet because this thread has not pumped the main queue.
    EXPECT_TRUE(stores.get().empty());
    Platform::runMainQueue([&] { return !stores.get().empty(); }, 5s);
    EXPECT_EQ(stores.get(), (std::vector<std::string>{"s:M.A.bg=7"}));
    waitForEffects(d);
}

TEST(Dispatcher, SlowEffectDoesNotDelayReduction) {
    Log stores;
    std::atomic<bool> release{false};
    struct Blocking : Effect {
        std::atomic<bool>& release;
        explicit Blocking(std::atomic<bool>& r) : release(r) {}
        void run(const ActionPtr&) override {
            while (!release)
                std::this_thread::sleep_for(1ms);
        }
    };
    auto d = Dispatcher::make();
    d->registerStore(std::make_shared<RecordingStore>(stores, "s"));
    d->registerEffect(std::make_shared<Blocking>(release));
    onMain([&] {
        d->dispatch(act("M.A.one"));
        d->dispatch(act("M.A.two"));
        // The effect for M.A.one is still blocked or not yet started, since release is false, yet
        // both actions have been reduced.
        EXPECT_EQ(stores.get().size(), 2u);
    });
    // Must come before the wait, which would otherwise never return because the effect keeps
    // polling.
    release = true;
    waitForEffects(d);
}

TEST(Dispatcher, DebouncedDispatchKeepsOnlyTheLastListPerKey) {
    Log stores;
    auto clock = std::make_shared<Platform::ManualClock>();
    auto d = Dispatcher::make(clock);
    d->registerStore(std::make_shared<RecordingStore>(stores, "s"));
    // The key joins the action keys in order and leaves out the values, so lists that differ only
    // in values replace each other while a reordered list does not.
    EXPECT_EQ(Dispatcher::debounceKey({act("M.A.x", 1), act("M.B.y", 2)}), "M.A.x|M.B.y");
    onMain([&] {
        d->dispatchDebounced({act("M.A.x", 1), act("M.B.y", 1)}, 0.5);
        d->dispatchDebounced({act("M.A.x", 2), act("M.B.y", 2)}, 0.5);
        d->dispatchDebounced({}, 0.5);                                 // cancels nothing
        d->dispatchDebounced({act("M.B.y", 9), act("M.A.x", 9)}, 0.5); // other key
        d->dispatchDebounced({act("M.A.x", 3), act("M.B.y", 3)}, 0.5);
    });
    // 400 ms is short of the 0.5 s delay, so draining the main queue finds nothing to reduce.
    clock->advance(400ms);
    Platform::drainMainQueue();
    EXPECT_TRUE(stores.get().empty());
    // The total is now 600 ms, past the delay for both keys. The list with value 3 and the
    // reordered list with value 9 survive, two actions each, which makes four lines.
    clock->advance(200ms);
    Platform::runMainQueue([&] { return stores.get().size() >= 4; }, 5s);
    auto lines = stores.get();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "s:M.A.x=3"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "s:M.B.y=9"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "s:M.A.x=1"), 0);
    waitForEffects(d);
}

TEST(Dispatcher, SyncUnlessOnQueue) {
    Platform::DispatchQueue q("io.tavik.test.q");
    // The outer sync already occupies the queue, so a second plain sync would deadlock; the helper
    // runs the block inline instead. Called from outside, as below, it goes through the queue.
    int inner = q.sync([&] { return syncUnlessOnQueue(q, [] { return 5; }); });
    EXPECT_EQ(inner, 5);
    EXPECT_EQ(syncUnlessOnQueue(q, [] { return 6; }), 6);
}

TEST(UndoManager, GroupsLevelsAndTargets) {
    UndoManager m;
    std::vector<int> ran;
    // Only the addresses serve as undo targets; the values are never read.
    int a, b;
    m.beginUndoGrouping();
    for (int i = 0; i < 3; ++i)
        m.registerUndo(&a, [&ran, i] { ran.push_back(i); });
    m.endUndoGrouping();
    EXPECT_EQ(m.undoCount(), 1u);
    m.undo();
    // The group counts as one step but holds three actions, which run in reverse order of
    // registration.
    EXPECT_EQ(ran, (std::vector<int>{2, 1, 0}));
    m.setLevelsOfUndo(2);
    for (int i = 0; i < 5; ++i)
        m.registerUndo(i % 2 ? &a : &b, [] {});
    // Targets alternate b, a, b, a, b, and with a limit of two only the last two steps stay, one
    // for each target. Removing those of a therefore leaves one.
    EXPECT_EQ(m.undoCount(), 2u);
    m.removeAllActions(&a);
    EXPECT_EQ(m.undoCount(), 1u);
}

TEST(UndoRegistration, UndoRedoAlternateAndNamesFollow) {
    Log stores;
    auto d = Dispatcher::make();
    d->registerStore(std::make_shared<RecordingStore>(stores, "s"));
    auto window = std::make_shared<Window>();
    d->setMainWindowProvider([window] { return window; });
    onMain([&] {
        d->dispatchUndoable(act("M.A.apply", 1), act("M.A.revert", 1), std::nullopt, window);
        // The dispatcher applies this limit to a manager that has none set; a limit chosen earlier
        // is kept, as a later test shows.
        EXPECT_EQ(window->manager->levelsOfUndo(), 250);
        EXPECT_EQ(window->manager->undoActionName(), "name of M.A.apply");
        window->manager->undo();
        // With no explicit name, the title follows the action just dispatched, so after an undo
        // the redo entry is named for the revert action.
        EXPECT_EQ(window->manager->redoActionName(), "name of M.A.revert");
        window->manager->redo();
        window->manager->undo();
        // Every undo or redo dispatches through the stores and registers its opposite, so the two
        // actions can alternate without end.
        EXPECT_EQ(stores.get(), (std::vector<std::string>{"s:M.A.apply=1", "s:M.A.revert=1", "s:M.A.apply=1",
                                                          "s:M.A.revert=1"}));

        d->dispatchUndoable(act("M.A.apply", 2), act("M.A.revert", 2), std::string("Selection"), window);
        EXPECT_EQ(window->manager->undoActionName(), "Selection");
        window->manager->undo();
        // An explicit name is carried over to the opposite step.
        EXPECT_EQ(window->manager->redoActionName(), "Selection");
    });
    waitForEffects(d);
}

TEST(UndoRegistration, AnUndoStackDoesNotKeepItsDispatcherAlive) {
    auto d = Dispatcher::make();
    auto window = std::make_shared<Window>();
    d->setMainWindowProvider([window] { return window; });
    onMain([&] { d->dispatchUndoable(act("M.A.apply", 1), act("M.A.revert", 1), std::nullopt, window); });
    waitForEffects(d);
    ASSERT_EQ(window->manager->undoCount(), 1u);
    // The provider captures the window, not the dispatcher, and the effect queue has been drained,
    // so d is the last strong reference unless the undo stack holds one.
    std::weak_ptr<Dispatcher> weak = d;
    d.reset();
    EXPECT_TRUE(weak.expired());
    onMain([&] { window->manager->undo(); }); // with the dispatcher gone, nothing to do
}

TEST(UndoRegistration, LevelsKeptWhenSetGroupingAndEntries) {
    auto d = Dispatcher::make();
    auto window = std::make_shared<Window>();
    window->manager->setLevelsOfUndo(10);
    d->setMainWindowProvider([window] { return window; });
    onMain([&] {
        // Start opens a group, the next call joins it and End closes it, so three registrations
        // make one undo step. The null responder sends them to the main window's manager.
        d->registerUndo(act("M.A.x"), act("M.A.y"), std::nullopt, nullptr, UndoGroupingState::Start);
        d->dispatchUndoable(act("M.A.x"), act("M.A.y"), std::nullopt, nullptr);
        d->dispatchUndoable(act("M.A.x"), act("M.A.y"), std::nullopt, nullptr, UndoGroupingState::End);
        EXPECT_EQ(window->manager->levelsOfUndo(), 10);
        EXPECT_EQ(window->manager->undoCount(), 1u);

        auto entry = std::make_shared<UndoEntry>();
        d->dispatchWithUndo({act("M.A.e")}, {act("M.A.f")}, "Edit", entry, window);
        EXPECT_EQ(window->manager->undoCount(), 2u);
        // The entry is the target of its registration, so removing by entry takes away only the
        // Edit step and leaves the group.
        d->removeUndoActions(entry, window);
        EXPECT_EQ(window->manager->undoCount(), 1u);
    });
    waitForEffects(d);
}

TEST(UndoRegistration, NoUndoManagerStillDispatches) {
    Log stores;
    auto d = Dispatcher::make();
    d->registerStore(std::make_shared<RecordingStore>(stores, "s"));
    onMain([&] {
        // There is neither a responder nor a main window provider, so no undo manager is found.
        // The registration and its open group are dropped, but the action is still reduced.
        d->dispatchUndoable(act("M.A.x", 4), act("M.A.y"), std::nullopt, nullptr, UndoGroupingState::Start);
    });
    EXPECT_EQ(stores.get(), (std::vector<std::string>{"s:M.A.x=4"}));
    waitForEffects(d);
}

TEST(UndoRegistration, ClosedWindowFallsBackToMainWindow) {
    auto d = Dispatcher::make();
    auto main = std::make_shared<Window>();
    d->setMainWindowProvider([main] { return main; });
    auto panel = std::make_shared<Window>();
    // Keeps the manager alive after its window is gone, so that the undo can still be triggered.
    auto panelManager = panel->manager;
    onMain([&] {
        d->dispatchWithUndo({act("M.A.e")}, {act("M.A.f")}, "Edit", std::make_shared<UndoEntry>(), panel);
        // Releases the last reference to the panel. The undo that follows can no longer reach it
        // to register the opposite step and turns to the main window, whose manager is not undoing
        // anything and so counts it as an undo.
        panel.reset();
        panelManager->undo();
        EXPECT_EQ(main->manager->undoCount(), 1u); // the redo registration went to the main window's manager
    });
    waitForEffects(d);
}
