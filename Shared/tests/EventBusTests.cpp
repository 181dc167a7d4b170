/*
 * Exercises the event model, the CombineEventBus and the operators that hang typed handlers on its
 * publisher. A published event runs through the chain of links to the sink on the bus queue, and
 * publish() called from outside that queue returns after delivery, which is why most tests read
 * their results directly afterwards without locks. Work that outlives publish(), such as a nested
 * publication or an async handler, is awaited through a promise instead.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Shared/DDD/CombineEventBus.h"
#include "Shared/DDD/EventOperators.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using namespace SharedTestSupport;

namespace {

struct DatedEvent final : EventType<DatedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.DatedEvent";
    Platform::Date when{};
};
void to_json(Platform::JSON& j, const DatedEvent& e) {
    j = {{"when", e.when}};
}

// The bytes 0xff and 0xfe never occur in valid UTF-8, so this event builds a JSON value that
// cannot be written out as text.
struct BadTextEvent final : EventType<BadTextEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloSharedTests.BadTextEvent";
};
void to_json(Platform::JSON& j, const BadTextEvent&) {
    j = {{"text", std::string("\xff\xfe")}};
}

} // namespace

TEST(EventModel, DescriptionAndNamesComeFromTheExplicitName) {
    AlphaEvent alpha(7);
    // The description uses the short type name with the JSON fields, while key and name keep the
    // whole qualified name.
    EXPECT_EQ(alpha.actionDescription(), "AlphaEvent(value: 7)");
    EXPECT_EQ(alpha.actionKey(), "QuilloSharedTests.AlphaEvent");
    EXPECT_EQ(alpha.actionName(), "QuilloSharedTests.AlphaEvent");
    BoomFailedEvent boom("disk gone");
    EXPECT_EQ(boom.actionDescription(), "BoomFailedEvent(error: \"disk gone\")");
}

TEST(EventModel, PrettyJSONWritesDatesAsPlainNumbersAndRejectsBadText) {
    DatedEvent dated;
    dated.when = Platform::dateWithTimeIntervalSinceReferenceDate(12.5);
    auto text = prettyJSON(dated);
    ASSERT_TRUE(text);
    // The date appears as its seconds since the reference date, here 12.5, and the line break
    // checked next shows that the output is indented.
    EXPECT_NE(text->find("\"when\": 12.5"), std::string::npos);
    EXPECT_NE(text->find('\n'), std::string::npos);
    // A failed conversion is reported as an empty optional, so callers must test the result before
    // using it.
    EXPECT_FALSE(prettyJSON(BadTextEvent()));
}

TEST(CombineEventBus, PublishingWithoutSubscribersReturns) {
    CombineEventBus bus;
    EXPECT_NO_THROW(bus.publish(AlphaEvent(1)));
}

TEST(CombineEventBus, SubscribersSeeEventsInOrderOnTheBusQueue) {
    CombineEventBus bus;
    std::vector<std::string> seen;
    std::vector<std::string> labels;
    // The sink captures both vectors by reference. They are declared before the subscription, so
    // they are destroyed after it.
    auto sub = bus.eventPublisher().sink([&](const EventPtr& e) {
        seen.push_back(e->actionDescription());
        labels.push_back(Platform::DispatchQueue::currentLabel());
    });
    bus.publish(AlphaEvent(1));
    bus.publish(BetaEvent("b"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "AlphaEvent(value: 1)");
    EXPECT_EQ(seen[1], "BetaEvent(text: \"b\")");
    EXPECT_EQ(labels[0], "EventBus");
}

TEST(CombineEventBus, LogsEachPublicationAtDebugLevel) {
    // The capture has to exist before the publication whose log line it should hold.
    LogCapture capture;
    CombineEventBus bus;
    bus.publish(AlphaEvent(3));
    auto lines = capture.linesContaining("[EventBus] publish event AlphaEvent(value: 3)");
    EXPECT_EQ(lines.size(), 1u);
}

TEST(CombineEventBus, ALateSubscriberSeesNothingEarlier) {
    CombineEventBus bus;
    bus.publish(AlphaEvent(1));
    int count = 0;
    auto sub = bus.eventPublisher().sink([&](const EventPtr&) { ++count; });
    // Subscribing replays nothing: AlphaEvent(1) is gone, and the count moves only with the next
    // publication.
    EXPECT_EQ(count, 0);
    bus.publish(AlphaEvent(2));
    EXPECT_EQ(count, 1);
}

TEST(CombineEventBus, PublishingFromASubscriberQueuesBehindTheCurrentEvent) {
    auto bus = std::make_shared<CombineEventBus>();
    std::vector<std::string> seen;
    // The inner event is delivered after the handler that published it returns, so the outer
    // publish() alone is not a sufficient wait.
    std::promise<void> second;
    auto sub = bus->eventPublisher().sink([&](const EventPtr& e) {
        seen.push_back(e->actionKey());
        // This runs on the bus queue, so waiting here for the inner delivery would deadlock; the
        // event is queued instead. Only the single BetaEvent reaches the else branch, which
        // matters because a promise can be set just once.
        if (dynamic_cast<const AlphaEvent*>(e.get()))
            bus->publish(BetaEvent("inner"));
        else
            second.set_value();
    });
    bus->publish(AlphaEvent(1));
    // The time limit turns a lost event into a failure instead of a hang.
    ASSERT_EQ(second.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "QuilloSharedTests.BetaEvent");
}

TEST(EventOperators, EventsOfOneTypeAreKept) {
    CombineEventBus bus;
    std::vector<int> values;
    auto sub = events<AlphaEvent>(bus.eventPublisher()).sink([&](const AlphaEvent& a) {
        values.push_back(a.value);
    });
    bus.publish(AlphaEvent(1));
    bus.publish(BetaEvent("x"));
    bus.publish(AlphaEvent(2));
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
}

TEST(EventOperators, FilteredLinksPassEveryEventOn) {
    CombineEventBus bus;
    std::vector<int> handled;
    std::vector<std::string> betas;
    int reachedSink = 0;
    // The predicate guards only the handler, not the flow. AlphaEvent(1) fails a.value > 1 and is
    // not handled, yet it still travels on, so the sink counts all three events.
    auto chain = subscribe<AlphaEvent>(
        bus.eventPublisher(), [&](const AlphaEvent& a) { handled.push_back(a.value); },
        [](const AlphaEvent& a) { return a.value > 1; });
    // The second link wraps the first, so the one sink below drives both handlers.
    chain = subscribe<BetaEvent>(chain, [&](const BetaEvent& b) { betas.push_back(b.text); });
    auto sub = chain.sink([&](const EventPtr&) { ++reachedSink; });
    bus.publish(AlphaEvent(1));
    bus.publish(AlphaEvent(2));
    bus.publish(BetaEvent("b"));
    EXPECT_EQ(handled, (std::vector<int>{2}));
    EXPECT_EQ(betas, (std::vector<std::string>{"b"}));
    EXPECT_EQ(reachedSink, 3);
}

TEST(EventOperators, AnUnsubscribedChainCallsNothing) {
    CombineEventBus bus;
    int calls = 0;
    // Building a link subscribes to nothing; without a sink the handler stays idle.
    auto chain = subscribe<AlphaEvent>(bus.eventPublisher(), [&](const AlphaEvent&) { ++calls; });
    bus.publish(AlphaEvent(1));
    EXPECT_EQ(calls, 0);
}

TEST(EventOperators, AsyncHandlersDoNotHoldTheBus) {
    CombineEventBus bus;
    std::promise<void> release;
    // Two handler calls wait on the same gate, which needs a shared future because a plain one can
    // be consumed only once.
    auto released = release.get_future().share();
    std::atomic<int> finished{0};
    std::atomic<int> seenBySink{0};
    std::promise<void> allDone;
    auto chain = subscribeAsync<AlphaEvent>(bus.eventPublisher(), [&](const AlphaEvent&) {
        released.wait();
        // The atomic increment returns 2 to exactly one of the handlers, so the promise is set
        // once whichever finishes last.
        if (++finished == 2)
            allDone.set_value();
    });
    auto sub = chain.sink([&](const EventPtr&) { ++seenBySink; });
    bus.publish(AlphaEvent(1));
    bus.publish(AlphaEvent(2)); // the slow first handler does not delay this one
    EXPECT_EQ(seenBySink.load(), 2);
    // Both handlers are still held by the closed gate, so zero is certain here and does not depend
    // on timing.
    EXPECT_EQ(finished.load(), 0);
    release.set_value();
    ASSERT_EQ(allDone.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(finished.load(), 2);
}
