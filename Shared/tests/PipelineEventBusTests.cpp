/*
 * Checks the event bus end to end: the order in which a published event visits hook, subscribers,
 * middlewares and streams, what a throwing stage cuts off, and how blocking waits end by match,
 * time-out or cancellation. The bus in Fixture takes its time from a manual clock, so time-outs
 * elapse when a test advances that clock. Stages write into a shared Trail, which the test then
 * compares as a whole list. A wait that needs the test thread to act meanwhile goes through
 * startWait, so that its subscription exists before the test publishes, cancels or moves the
 * clock.
 */
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/DDD/PipelineEventBus.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;
using namespace std::chrono_literals;

namespace {

// Appends happen under the lock, so the order of steps is the order in which callers obtained the
// mutex.
struct Trail {
    std::mutex mutex;
    std::vector<std::string> steps;
    void add(std::string s) {
        std::lock_guard g(mutex);
        steps.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // adding.
    std::vector<std::string> get() {
        std::lock_guard g(mutex);
        return steps;
    }
};

class RecordingMiddleware final : public EventBusMiddleware {
public:
    RecordingMiddleware(Trail& trail, std::string name, bool fails = false)
        : trail_(trail), name_(std::move(name)), fails_(fails) {}
    void process(const EventPtr& event) override {
        trail_.add(name_ + ":" + event->actionKey());
        // The entry is written before the throw, so a failing middleware still shows up in the
        // trail.
        if (fails_)
            throw std::runtime_error(name_ + " failed");
    }

private:
    // Held by reference, so the trail must outlive every call of process.
    Trail& trail_;
    std::string name_;
    bool fails_;
};

// The clock must stay declared before the bus: members are initialised in declaration order and
// the bus is built from the clock.
struct Fixture {
    std::shared_ptr<Platform::ManualClock> clock = std::make_shared<Platform::ManualClock>();
    std::shared_ptr<PipelineEventBus> bus = std::make_shared<PipelineEventBus>(clock);
};

// Runs a wait on another thread; `armed` is set once it has subscribed.
template <typename F> auto startWait(F wait) {
    // A promise cannot be copied, so both lambdas share it through a pointer. The callback must
    // run once only, since a second set_value throws.
    auto armed = std::make_shared<std::promise<void>>();
    auto armedFuture = armed->get_future();
    // The async policy forces a thread of its own; a deferred task would not start before get(),
    // and the wait for armed below would run out. The returned future also blocks in its
    // destructor until the task ends, so a test has to bring its wait to an end.
    auto result = std::async(std::launch::async,
                             [wait, armed]() mutable { return wait([armed] { armed->set_value(); }); });
    // These five seconds are real time, not bus time. A miss is recorded as a failure but the
    // function still returns the future.
    EXPECT_EQ(armedFuture.wait_for(5s), std::future_status::ready);
    return result;
}

} // namespace

TEST(PipelineEventBus, RunsHookSubscribersMiddlewaresThenStreams) {
    Fixture f;
    Trail trail;
    // A hook is registered per event type and gets the typed event, whereas subscribers and
    // middlewares get an EventPtr of whatever kind was published.
    f.bus->addHook<AlphaEvent>([&](const AlphaEvent& a) { trail.add("hook:" + std::to_string(a.value)); });
    auto sub =
        f.bus->eventPublisher().sink([&](const EventPtr& e) { trail.add("subscriber:" + e->actionKey()); });
    f.bus->add(std::make_shared<RecordingMiddleware>(trail, "A"));
    f.bus->add(std::make_shared<RecordingMiddleware>(trail, "B"));
    auto streamer = f.bus->makeStream("s");
    f.bus->publish(AlphaEvent(5));
    f.bus->publish(BetaEvent("x")); // no hook for BetaEvent
    // AlphaEvent leaves four entries (hook, subscriber, A, B) and BetaEvent three, as it has no
    // hook. The first event is finished with completely before the second begins, and middlewares
    // run in the order they were added.
    EXPECT_EQ(trail.get(),
              (std::vector<std::string>{"hook:5", "subscriber:QuilloSharedTests.AlphaEvent",
                                        "A:QuilloSharedTests.AlphaEvent", "B:QuilloSharedTests.AlphaEvent",
                                        "subscriber:QuilloSharedTests.BetaEvent",
                                        "A:QuilloSharedTests.BetaEvent", "B:QuilloSharedTests.BetaEvent"}));
    // The stream buffered both events while publishing, so they can be read afterwards, in publish
    // order.
    EXPECT_EQ((*streamer->stream->tryNext())->actionKey(), "QuilloSharedTests.AlphaEvent");
    EXPECT_EQ((*streamer->stream->tryNext())->actionKey(), "QuilloSharedTests.BetaEvent");
}

TEST(PipelineEventBus, AFailingHookStopsTheEventEverywhere) {
    Fixture f;
    Trail trail;
    f.bus->addHook<AlphaEvent>([&](const AlphaEvent&) { trail.add("first hook"); });
    // A second hook for the same event type takes the place of the first, which is why the trail
    // stays empty below.
    f.bus->addHook<AlphaEvent>([](const AlphaEvent&) { throw std::runtime_error("hook says no"); });
    auto sub = f.bus->eventPublisher().sink([&](const EventPtr&) { trail.add("subscriber"); });
    f.bus->add(std::make_shared<RecordingMiddleware>(trail, "A"));
    auto streamer = f.bus->makeStream("s");
    // The predicate accepts any AlphaEvent, so the wait can only run into its time-out if the
    // failed event never reached it.
    auto waiting = startWait([bus = f.bus](auto armed) {
        return bus->waitForEvent<AlphaEvent>(
            1.0, [](const AlphaEvent&) { return true; }, armed);
    });
    try {
        f.bus->publish(AlphaEvent(1));
        // Reached only if publish swallowed the hook's exception instead of passing it to the
        // publisher.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "hook says no");
    }
    EXPECT_TRUE(trail.get().empty()); // the replaced hook did not run either
    EXPECT_FALSE(streamer->stream->tryNext());
    // Advancing by the full 1.0 s limit ends the wait with an error, which proves that the event
    // was not offered to it.
    f.clock->advance(1s);
    EXPECT_THROW(waiting.get(), EventBusErrors);
}

TEST(PipelineEventBus, AFailingMiddlewareStopsLaterOnesAfterSubscribers) {
    Fixture f;
    Trail trail;
    auto sub = f.bus->eventPublisher().sink([&](const EventPtr&) { trail.add("subscriber"); });
    f.bus->add(std::make_shared<RecordingMiddleware>(trail, "A", true));
    f.bus->add(std::make_shared<RecordingMiddleware>(trail, "B"));
    auto streamer = f.bus->makeStream("s");
    EXPECT_THROW(f.bus->publish(AlphaEvent(1)), std::runtime_error);
    // Subscribers run before middlewares, so theirs is the first entry. A records itself and
    // throws, so B and the stream, which come later, get nothing.
    EXPECT_EQ(trail.get(), (std::vector<std::string>{"subscriber", "A:QuilloSharedTests.AlphaEvent"}));
    EXPECT_FALSE(streamer->stream->tryNext());
}

TEST(PipelineEventBus, StreamsAreReplacedWithoutFinishingAndRemovedAfterTheirBuffer) {
    Fixture f;
    auto first = f.bus->makeStream("s");
    // Using the same name again redirects events to the new stream. The first one gets no more
    // events, yet it is not marked finished.
    auto second = f.bus->makeStream("s");
    f.bus->publish(AlphaEvent(1));
    EXPECT_FALSE(first->stream->isFinished());
    EXPECT_FALSE(first->stream->tryNext());
    f.bus->publish(AlphaEvent(2));
    f.bus->removeStream("unknown");
    // Removal finishes the stream but keeps what it has buffered: the loop below still reads 1 and
    // 2, then next() returns empty and ends it. Removing an unknown name, as above, changes
    // nothing.
    f.bus->removeStream("s");
    EXPECT_FALSE(second->hasContinuation());
    std::vector<int> consumed;
    while (auto next = second->stream->next())
        consumed.push_back(dynamic_cast<const AlphaEvent&>(**next).value);
    EXPECT_EQ(consumed, (std::vector<int>{1, 2}));
    f.bus->publish(AlphaEvent(3)); // nothing holds a stream now
}

TEST(EventWaits, TimesOutOnTheBusClock) {
    Fixture f;
    auto waiting = startWait([bus = f.bus](auto armed) { return bus->waitForEvent<AlphaEvent>(0.5, armed); });
    // The limit is 0.5 s, so at 499 ms the wait must still be pending. The 20 ms are real time,
    // giving a timer that fired too early a chance to show. One more millisecond makes exactly
    // 500, which already counts as timed out.
    f.clock->advance(499ms);
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    f.clock->advance(1ms);
    try {
        waiting.get();
        FAIL();
    } catch (const EventBusErrors& e) {
        EXPECT_EQ(e, EventBusErrors::timeOut());
    }
}

TEST(EventWaits, ReturnsTheFirstMatchPublishedByTheStartedWork) {
    Fixture f;
    f.bus->publish(AlphaEvent(0)); // before the wait: not seen
    auto bus = f.bus;
    // The last argument is the work to start once the wait has subscribed, so events published
    // from inside it are seen. Value 1 fails the predicate, 2 is the first match and is returned,
    // and 3 would match but comes too late.
    auto found = bus->waitForEvent<AlphaEvent>(
        0.5, [](const AlphaEvent& a) { return a.value > 1; },
        [bus] {
            bus->publish(AlphaEvent(1));
            bus->publish(AlphaEvent(2));
            bus->publish(AlphaEvent(3));
        });
    EXPECT_EQ(found.value, 2);
    EXPECT_EQ(f.clock->pendingWakeUps(), 0u); // the timer was withdrawn
    // Moving past the 0.5 s limit after the wait has returned must have no effect.
    f.clock->advance(1s);
}

TEST(EventWaits, DefaultWaitGivesUpAfter120Seconds) {
    Fixture f;
    // This overload takes no time-out, so the default applies: still pending at 119 s, given up at
    // 119 + 1 = 120 s.
    auto waiting = startWait([bus = f.bus](auto armed) {
        return bus->waitForEvent<AlphaEvent>([](const AlphaEvent&) { return true; }, armed);
    });
    f.clock->advance(119s);
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    f.clock->advance(1s);
    EXPECT_THROW(waiting.get(), EventBusErrors);
}

TEST(EventWaits, TwoTypesOfTheSameKindAreOfferedTwice) {
    Fixture f;
    auto bus = f.bus;
    std::vector<std::string> calls;
    // The predicate has one pointer per listed type, and only the one being offered is set. With
    // AlphaEvent listed twice, a single event is offered as (event, null) and then as (null,
    // event). The first offer is refused here, so the second is made and accepted.
    auto found = bus->waitForEvents<AlphaEvent, AlphaEvent>(
        std::nullopt,
        [&](const AlphaEvent* first, const AlphaEvent* second) {
            calls.push_back(first ? "first" : "second");
            return second != nullptr;
        },
        [bus] { bus->publish(AlphaEvent(9)); });
    EXPECT_EQ(dynamic_cast<const AlphaEvent&>(*found).value, 9);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(EventWaits, WaitsWithoutTimeOutEndWithTheirToken) {
    Fixture f;
    Platform::CancellationToken token;
    // The token is captured by copy, yet cancelling the test's own token ends the wait, so copies
    // share one cancellation state.
    auto waiting = startWait([bus = f.bus, token](auto armed) {
        return bus->waitForEvents<AlphaEvent, BetaEvent>(
            std::nullopt, [](const AlphaEvent*, const BetaEvent*) { return true; }, armed, token);
    });
    // With nullopt as time-out even a whole day on the bus clock must not end the wait.
    f.clock->advance(std::chrono::hours(24));
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    token.cancel();
    EXPECT_THROW(waiting.get(), Platform::CancellationError);
}

TEST(EventWaits, FirstEventMatchingAnyType) {
    Fixture f;
    auto bus = f.bus;
    // The predicate sees events of every type through the base class; AlphaEvent is refused by its
    // key and the wait goes on to BetaEvent.
    auto found = bus->waitForFirstEvent(
        1.0, [](const Event& e) { return e.actionKey() == "QuilloSharedTests.BetaEvent"; },
        [bus] {
            bus->publish(AlphaEvent(1));
            bus->publish(BetaEvent("b"));
        });
    EXPECT_EQ(found->actionDescription(), "BetaEvent(text: \"b\")");
}

TEST(EventWaits, TimeOutConversionClamps) {
    EXPECT_EQ(EventBus::timeOutDuration(0.5), 500ms);
    // This is 1000000001.9 ns, and the fraction is cut off; rounding would give 1000000002.
    EXPECT_EQ(EventBus::timeOutDuration(1.0000000019).count(), 1000000001);
    // Negative and NaN inputs become zero and huge ones the largest 64-bit count. Casting such a
    // double to an integer unchecked would be undefined behaviour.
    EXPECT_EQ(EventBus::timeOutDuration(-3), 0ns);
    EXPECT_EQ(EventBus::timeOutDuration(std::nan("")), 0ns);
    EXPECT_EQ(EventBus::timeOutDuration(1e300).count(), std::numeric_limits<std::int64_t>::max());
}

TEST(PipelineEventBus, ConcurrentPublishersNeverOverlapInSubscribers) {
    Fixture f;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> delivered{0};
    // Starts at -1 because thread 0 publishes the value 0 first. This vector and outOfOrder are
    // plain variables: they rely on the very rule under test, that deliveries do not overlap.
    std::vector<int> lastPerThread(4, -1);
    bool outOfOrder = false;
    auto sub = f.bus->eventPublisher().sink([&](const EventPtr& e) {
        // fetch_add returns the count before the addition, so anything but 0 means another
        // delivery is still running.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        auto value = dynamic_cast<const AlphaEvent&>(*e).value;
        // Each publisher owns a block of 1000 values and uses 200 of them, so 2037 is event 37 of
        // thread 2.
        auto thread = value / 1000;
        if (value <= lastPerThread[thread])
            outOfOrder = true;
        lastPerThread[thread] = value;
        ++delivered;
        inside.fetch_sub(1);
    });
    std::vector<std::thread> publishers;
    for (int t = 0; t < 4; ++t)
        publishers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                f.bus->publish(AlphaEvent(t * 1000 + i));
        });
    for (auto& p : publishers)
        p.join();
    EXPECT_EQ(delivered.load(), 800);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(outOfOrder); // each publisher's events arrive in its order
}

TEST(PipelineEventBus, ServesItsRolesThroughTheContracts) {
    Fixture f;
    Trail trail;
    // The three references name one bus object, so what is registered through any of them must
    // take part in a publish made through EventBus.
    HasEventHooks& hooks = *f.bus;
    HasEventMiddlewares& middlewares = *f.bus;
    HasEventStream& streams = *f.bus;
    hooks.addHook<BetaEvent>([&](const BetaEvent& b) { trail.add("hook:" + b.text); });
    middlewares.add(std::make_shared<RecordingMiddleware>(trail, "M"));
    auto streamer = streams.makeStream("x");
    EventBus& bus = *f.bus;
    bus.publish(BetaEvent("b"));
    EXPECT_EQ(trail.get(), (std::vector<std::string>{"hook:b", "M:QuilloSharedTests.BetaEvent"}));
    streams.removeStream("x");
    // The event buffered before the removal is still handed out; after it the finished stream
    // returns empty.
    EXPECT_TRUE(streamer->stream->next());
    EXPECT_FALSE(streamer->stream->next());
}

TEST(PipelineEventBus, AHandlerMadeByTheFactoryPublishesToTheRegisteredBus) {
    // The handler publishes its own result. The event's value is the length of the target, so
    // "abcd" gives 4, the value the wait below looks for.
    class PingHandler final : public CommandHandler<Outer::PingCommand, AlphaEvent, BoomFailedEvent> {
    public:
        Result execute(const Outer::PingCommand& command) override {
            auto result = Result::success(AlphaEvent(static_cast<int>(command.target.size())));
            publish(result);
            return result;
        }
    };
    Fixture f;
    auto container = Platform::Container::create();
    // The factory hands out the fixture's bus instead of a new one, so that what the handler
    // publishes arrives where the test is waiting.
    container->registerFactory<EventBus>([bus = f.bus] { return bus; });
    container->registerFactory<PingHandler>([] { return std::make_shared<PingHandler>(); });
    ResolverCommandHandlerFactory factory(container);
    auto handler = factory.makeHandler<PingHandler>();
    // Nobody advances the manual clock here, so the 5.0 s never elapse; the wait ends only through
    // the event.
    auto seen = f.bus->waitForEvent<AlphaEvent>(
        5.0, [](const AlphaEvent& a) { return a.value == 4; },
        [&] { handler->execute(Outer::PingCommand("U-1", "abcd")); });
    EXPECT_EQ(seen.value, 4);
}
