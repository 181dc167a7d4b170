#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Reactive/Reactive.h"

using namespace Platform;
using namespace std::chrono_literals;

namespace {

// Collects what a publisher sends.
template <typename T> struct Recorder {
    std::vector<T> values;
    int finished = 0;
    std::vector<std::string> failures;
    AnyCancellable subscription;

    explicit Recorder(const Publisher<T>& publisher)
        : subscription(publisher.sink(
              [this](const Completion& c) {
                  if (c.isFinished()) {
                      ++finished;
                      return;
                  }
                  try {
                      std::rethrow_exception(c.error());
                  } catch (const std::exception& e) {
                      failures.push_back(e.what());
                  }
              },
              [this](const T& v) { values.push_back(v); })) {}
};

Completion failure(const char* message) {
    return Completion::failure(std::make_exception_ptr(std::runtime_error(message)));
}

void waitFor(const DispatchQueue& queue) {
    queue.sync([] {});
}

} // namespace

// MARK: Subjects

TEST(SubjectTest, PassthroughDeliversSynchronouslyToCurrentSubscribers) {
    PassthroughSubject<int> subject;
    subject.send(0); // nobody listens yet
    std::vector<std::string> log;
    auto a = subject.sink([&](const int& v) { log.push_back("a" + std::to_string(v)); });
    subject.send(1);
    auto b = subject.sink([&](const int& v) { log.push_back("b" + std::to_string(v)); });
    subject.send(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "b2"}));

    Recorder<int> recorder(subject);
    subject.send(3);
    subject.send(Completion::finished());
    subject.send(4);
    subject.send(failure("ignored after completion"));
    EXPECT_EQ(recorder.values, (std::vector<int>{3}));
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.failures.empty());

    Recorder<int> late(subject);
    EXPECT_TRUE(late.values.empty());
    EXPECT_EQ(late.finished, 1);
}

TEST(SubjectTest, CurrentValueSubjectReplaysItsValueToNewSubscribers) {
    CurrentValueSubject<std::string> state("idle");
    EXPECT_EQ(state.value(), "idle");
    Recorder<std::string> first(state);
    state.send("loading");
    Recorder<std::string> second(state);
    state.send("done");
    EXPECT_EQ(state.value(), "done");
    EXPECT_EQ(first.values, (std::vector<std::string>{"idle", "loading", "done"}));
    EXPECT_EQ(second.values, (std::vector<std::string>{"loading", "done"}));
    state.send(failure("broken"));
    EXPECT_EQ(first.failures, (std::vector<std::string>{"broken"}));
    EXPECT_EQ(state.value(), "done");
}

TEST(SubjectTest, CancellingStopsDeliveryAndCopiesShareTheSubscription) {
    PassthroughSubject<int> subject;
    int received = 0;
    {
        auto subscription = subject.sink([&](const int&) { ++received; });
        subject.send(1);
    } // destroyed: cancelled
    subject.send(2);
    EXPECT_EQ(received, 1);

    std::vector<AnyCancellable> bag;
    std::set<AnyCancellable> set;
    subject.sink([&](const int&) { ++received; }).store(bag);
    subject.sink([&](const int&) { received += 100; }).store(set);
    subject.send(3);
    EXPECT_EQ(received, 102);
    auto copy = bag.front();
    bag.clear(); // a copy still holds it
    subject.send(4);
    EXPECT_EQ(received, 203);
    copy.cancel();
    set.clear();
    subject.send(5);
    EXPECT_EQ(received, 203);
}

TEST(SubjectTest, SubscriberCancelledDuringDeliveryIsNotCalledAgain) {
    PassthroughSubject<int> subject;
    std::vector<std::string> log;
    AnyCancellable self, victim;
    self = subject.sink([&](const int& v) {
        log.push_back("self" + std::to_string(v));
        self.cancel();   // cancels itself from inside its own sink
        victim.cancel(); // and a later subscriber of the same value
    });
    victim = subject.sink([&](const int& v) { log.push_back("victim" + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(log, (std::vector<std::string>{"self1"}));
}

TEST(SubjectTest, SendingFromInsideASinkDoesNotDeadlock) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    auto subscription = subject.sink([&](const int& v) {
        seen.push_back(v);
        if (v < 3)
            subject.send(v + 1); // re-enters the subject it listens to
    });
    subject.send(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(SubjectTest, SinkReleasesItsClosureWhenCancelled) {
    PassthroughSubject<int> subject;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto subscription = subject.sink([token](const int&) {});
    token.reset();
    EXPECT_FALSE(watch.expired());
    subscription.cancel();
    EXPECT_TRUE(watch.expired());
}

TEST(SubjectTest, ConcurrentSendSubscribeAndCancelAreSafe) {
    PassthroughSubject<int> subject;
    std::atomic<int> counted{0};
    auto steady = subject.sink([&](const int&) { ++counted; });
    std::atomic<bool> running{true};
    std::thread churn([&] {
        while (running) {
            auto s = subject.map([](int v) { return v * 2; }).sink([](const int&) {});
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                subject.send(i);
        });
    for (auto& t : senders)
        t.join();
    running = false;
    churn.join();
    EXPECT_EQ(counted.load(), 8000);
}

// MARK: Operators

TEST(OperatorTest, ValueOperatorsTable) {
    using Build = std::function<AnyPublisher<int>(const PassthroughSubject<int>&)>;
    struct Case {
        const char* name;
        Build build;
        std::vector<int> input;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"map", [](auto& s) { return s.map([](int v) { return v * 10; }); }, {1, 2, 3}, {10, 20, 30}},
        {"filter",
         [](auto& s) { return s.filter([](const int& v) { return v % 2 == 0; }); },
         {1, 2, 3, 4},
         {2, 4}},
        {"compactMap",
         [](auto& s) {
             return s.compactMap([](int v) { return v > 2 ? std::optional<int>(v - 2) : std::nullopt; });
         },
         {1, 3, 2, 5},
         {1, 3}},
        {"removeDuplicates",
         [](auto& s) { return s.removeDuplicates(); },
         {1, 1, 2, 2, 2, 1, 3, 3},
         {1, 2, 1, 3}},
        {"removeDuplicates(by:)",
         [](auto& s) {
             return s.removeDuplicates([](const int& a, const int& b) { return a / 10 == b / 10; });
         },
         {11, 15, 21, 29, 11},
         {11, 21, 11}},
        {"dropFirst", [](auto& s) { return s.dropFirst(); }, {1, 2, 3}, {2, 3}},
        {"dropFirst(2)", [](auto& s) { return s.dropFirst(2); }, {1, 2, 3}, {3}},
        {"dropFirst(5) of 3", [](auto& s) { return s.dropFirst(5); }, {1, 2, 3}, {}},
        {"prepend", [](auto& s) { return s.prepend(0); }, {1, 2}, {0, 1, 2}},
        {"prepend many",
         [](auto& s) {
             return s.prepend(std::vector<int>{7, 8});
         },
         {1},
         {7, 8, 1}},
        {"chain",
         [](auto& s) {
             return s.filter([](const int& v) { return v > 0; })
                 .map([](int v) { return v % 3; })
                 .removeDuplicates();
         },
         {-1, 1, 4, 2, 5, 3, -3, 6},
         {1, 2, 0}},
        {"erased", [](auto& s) { return s.eraseToAnyPublisher(); }, {4, 5}, {4, 5}},
    };
    for (const auto& c : cases) {
        PassthroughSubject<int> subject;
        Recorder<int> recorder(c.build(subject));
        for (int v : c.input)
            subject.send(v);
        subject.send(Completion::finished());
        EXPECT_EQ(recorder.values, c.expected) << c.name;
        EXPECT_EQ(recorder.finished, 1) << c.name;
    }
}

TEST(OperatorTest, MapAndCompactMapChangeTheTypeAndFailOnExceptions) {
    PassthroughSubject<std::string> subject;
    Recorder<int> lengths(subject.map([](const std::string& s) { return static_cast<int>(s.size()); }));
    Recorder<int> numbers(subject.compactMap([](const std::string& s) -> std::optional<int> {
        if (s == "bad")
            throw std::runtime_error("cannot parse");
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoi(s);
    }));
    for (const char* s : {"12", "abc", "7", "bad", "9"})
        subject.send(s);
    EXPECT_EQ(lengths.values, (std::vector<int>{2, 3, 1, 3, 1}));
    EXPECT_EQ(numbers.values, (std::vector<int>{12, 7}));
    EXPECT_EQ(numbers.failures, (std::vector<std::string>{"cannot parse"}));
}

TEST(OperatorTest, PrependComesBeforeACurrentValue) {
    CurrentValueSubject<int> subject(5);
    Recorder<int> recorder(subject.prepend(std::vector<int>{1, 2}));
    subject.send(6);
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 2, 5, 6}));
}

TEST(OperatorTest, MergeInterleavesAndFinishesWhenBothFinish) {
    PassthroughSubject<int> a, b;
    Recorder<int> recorder(a.merge(b));
    a.send(1);
    b.send(2);
    a.send(3);
    a.send(Completion::finished());
    b.send(4);
    EXPECT_EQ(recorder.finished, 0);
    b.send(Completion::finished());
    EXPECT_EQ(recorder.values, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(recorder.finished, 1);

    PassthroughSubject<int> c, d;
    Recorder<int> failing(c.merge(d));
    d.send(failure("d broke"));
    c.send(1);
    EXPECT_TRUE(failing.values.empty());
    EXPECT_EQ(failing.failures, (std::vector<std::string>{"d broke"}));
}

TEST(OperatorTest, CombineLatestPairsTheNewestValues) {
    PassthroughSubject<int> numbers;
    CurrentValueSubject<std::string> names("a");
    Recorder<std::pair<int, std::string>> recorder(numbers.combineLatest(names));
    EXPECT_TRUE(recorder.values.empty()); // numbers has no value yet
    numbers.send(1);
    numbers.send(2);
    names.send("b");
    numbers.send(3);
    using P = std::pair<int, std::string>;
    EXPECT_EQ(recorder.values, (std::vector<P>{{1, "a"}, {2, "a"}, {2, "b"}, {3, "b"}}));
    numbers.send(Completion::finished());
    names.send("c"); // still combined with the last number
    EXPECT_EQ(recorder.values.back(), (P{3, "c"}));
    EXPECT_EQ(recorder.finished, 0);
    names.send(Completion::finished());
    EXPECT_EQ(recorder.finished, 1);

    PassthroughSubject<int> x, y;
    Recorder<std::pair<int, int>> failing(x.combineLatest(y));
    x.send(failure("x broke"));
    EXPECT_EQ(failing.failures, (std::vector<std::string>{"x broke"}));
}

TEST(OperatorTest, DebounceSendsTheLastValueAfterAQuietPeriod) {
    auto clock = std::make_shared<ManualClock>();
    DispatchQueue scheduler("io.tavik.test.debounce", DispatchQueue::Attributes::serial, clock);
    PassthroughSubject<int> subject;
    Recorder<int> recorder(subject.debounce(300ms, scheduler));
    auto step = [&](std::chrono::milliseconds by) {
        clock->advance(by);
        waitFor(scheduler);
    };
    subject.send(1);
    step(100ms);
    subject.send(2);
    step(200ms);
    subject.send(3);
    step(299ms);
    EXPECT_TRUE(recorder.values.empty());
    step(1ms);
    EXPECT_EQ(recorder.values, (std::vector<int>{3}));
    step(1s);
    EXPECT_EQ(recorder.values, (std::vector<int>{3}));
    subject.send(4);
    step(400ms);
    subject.send(5);
    subject.send(Completion::finished()); // flushes the waiting value
    waitFor(scheduler);
    EXPECT_EQ(recorder.values, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(recorder.finished, 1);
    step(1s);
    EXPECT_EQ(recorder.values.size(), 3u);
}

TEST(OperatorTest, DebounceStopsWhenCancelled) {
    auto clock = std::make_shared<ManualClock>();
    DispatchQueue scheduler("io.tavik.test.debounce2", DispatchQueue::Attributes::serial, clock);
    PassthroughSubject<int> subject;
    int received = 0;
    auto subscription = subject.debounce(100ms, scheduler).sink([&](const int&) { ++received; });
    subject.send(1);
    subscription.cancel();
    clock->advance(1s);
    waitFor(scheduler);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
}

TEST(OperatorTest, ThrottleSendsAtMostOneValuePerInterval) {
    struct Case {
        bool latest;
        std::vector<int> expected;
    };
    // Timeline (ms): 1@0, 2@100, 3@200, 4@1500, then quiet; the interval is 1000 ms.
    for (const auto& c : std::vector<Case>{{true, {1, 3, 4}}, {false, {1, 2, 4}}}) {
        SCOPED_TRACE(c.latest ? "latest" : "first");
        auto clock = std::make_shared<ManualClock>();
        DispatchQueue scheduler("io.tavik.test.throttle", DispatchQueue::Attributes::serial, clock);
        PassthroughSubject<int> subject;
        Recorder<int> recorder(subject.throttle(1000ms, scheduler, c.latest));
        auto step = [&](std::chrono::milliseconds by) {
            clock->advance(by);
            waitFor(scheduler);
        };
        subject.send(1);
        waitFor(scheduler);
        EXPECT_EQ(recorder.values, (std::vector<int>{1})); // the first value goes at once
        step(100ms);
        subject.send(2);
        step(100ms);
        subject.send(3);
        step(799ms);
        EXPECT_EQ(recorder.values.size(), 1u);
        step(1ms); // window 0..1000 ends
        EXPECT_EQ(recorder.values.size(), 2u);
        step(500ms); // 1500: the window 1000..2000 is open and empty
        subject.send(4);
        step(499ms);
        EXPECT_EQ(recorder.values.size(), 2u);
        step(1ms); // 2000
        step(5s);
        EXPECT_EQ(recorder.values, c.expected);
        subject.send(Completion::finished());
        waitFor(scheduler);
        EXPECT_EQ(recorder.finished, 1);
    }
}

TEST(OperatorTest, ReceiveOnHopsToTheQueueInOrder) {
    DispatchQueue queue("io.tavik.test.receive");
    PassthroughSubject<int> subject;
    std::vector<int> values;
    std::atomic<int> offQueue{0};
    std::thread::id sender = std::this_thread::get_id();
    bool completedOnQueue = false;
    auto subscription =
        subject.receive(queue).sink([&](const Completion&) { completedOnQueue = queue.isCurrent(); },
                                    [&](const int& v) {
                                        if (!queue.isCurrent() || std::this_thread::get_id() == sender)
                                            ++offQueue;
                                        values.push_back(v);
                                    });
    for (int i = 0; i < 100; ++i)
        subject.send(i);
    subject.send(Completion::finished());
    waitFor(queue);
    EXPECT_EQ(offQueue.load(), 0);
    ASSERT_EQ(values.size(), 100u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(completedOnQueue);
}

TEST(OperatorTest, ReceiveOnMainArrivesWhenTheMainQueueIsPumped) {
    drainMainQueue();
    PassthroughSubject<std::string> subject;
    std::vector<std::string> seen;
    auto subscription = subject.receive(DispatchQueue::main()).sink([&](const std::string& s) {
        EXPECT_TRUE(DispatchQueue::main().isCurrent());
        seen.push_back(s);
    });
    std::thread background([&] { subject.send("from background"); });
    background.join();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(runMainQueue([&] { return !seen.empty(); }, 5s));
    EXPECT_EQ(seen, (std::vector<std::string>{"from background"}));

    // Values queued before a cancel are not delivered after it.
    subject.send("cancelled");
    subscription.cancel();
    drainMainQueue();
    EXPECT_EQ(seen.size(), 1u);
}

TEST(OperatorTest, DefaultAnyPublisherNeverSends) {
    AnyPublisher<int> nothing;
    Recorder<int> recorder(nothing);
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_EQ(recorder.finished, 0);
}
